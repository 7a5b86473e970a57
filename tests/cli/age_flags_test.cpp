// The pieces of age's own command lines: Go-style flags, age's wording of
// messages, its passphrases made of BIP-0039 words, and the batchpass
// plugin's environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/age_messages.h"
#include "cli/go_flags.h"
#include "jobs/age_tool.h"

namespace encdec::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Of the three flags, -o/--output and -r take a value and -d/--decrypt is boolean; -r may repeat
// and collects each value.
const GoFlag kFlags[] = {{{"o", "output"}, true}, {{"d", "decrypt"}, false}, {{"r"}, true}};

TEST(GoFlags, TakeFlagsAsGosFlagPackageDoes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> arguments;
  };
  // Each case gives the args, the values expected under each flag's first name, and the leftover
  // arguments. In the third case, -output takes "-d" as its value, because a value flag consumes
  // the next argument even when it starts with a dash.
  const std::vector<Case> cases = {
      {{"-d", "-o", "x", "in"}, {{"d", {"true"}}, {"o", {"x"}}}, {"in"}},
      {{"--decrypt", "--output=x"}, {{"d", {"true"}}, {"o", {"x"}}}, {}},
      {{"-decrypt=false", "-output", "-d"}, {{"d", {"false"}}, {"o", {"-d"}}}, {}},
      {{"-r", "a", "-r", "b"}, {{"r", {"a", "b"}}}, {}},
      // Flags end at the first argument, at "-", and after "--".
      {{"in", "-d"}, {}, {"in", "-d"}},
      {{"-d", "-", "-o", "x"}, {{"d", {"true"}}}, {"-", "-o", "x"}},
      {{"-d", "--", "-o"}, {{"d", {"true"}}}, {"-o"}},
  };
  for (const Case& c : cases) {
    // Values are keyed by the flag's first name, so "--decrypt" is stored under "d".
    const GoFlagsParsed parsed = ParseGoFlags(kFlags, c.args);
    EXPECT_EQ(parsed.values, c.values) << c.args.front();
    EXPECT_EQ(parsed.arguments, c.arguments) << c.args.front();
  }
}

TEST(GoFlags, RefuseWhatGosFlagPackageRefuses) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-do"}, "flag provided but not defined: -do"},
      {{"-o"}, "flag needs an argument: -o"},
      {{"-d=maybe"}, "invalid boolean value \"maybe\" for -d"},
      {{"---d"}, "bad flag syntax: ---d"},
  };
  // Each input must throw GoFlagError with Go's wording; "-do" is read as one unknown flag, not as
  // -d followed by -o.
  for (const auto& [args, message] : cases) {
    try {
      ParseGoFlags(kFlags, args);
      ADD_FAILURE() << args.front() << " was taken";
    } catch (const GoFlagError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
    }
  }
  // A request for help raises GoFlagHelp instead of GoFlagError.
  EXPECT_THROW(ParseGoFlags(kFlags, {"-h"}), GoFlagHelp);
  EXPECT_THROW(ParseGoFlags(kFlags, {"--help"}), GoFlagHelp);
}

TEST(AgeMessages, BeginInLowerCaseAsAgesDo) {
  // The trailing period goes and the first letter is lowered, while a leading "SSH" is kept as it
  // is.
  EXPECT_EQ(AgeWording("No identity matched any of the recipients."),
            "no identity matched any of the recipients");
  EXPECT_EQ(AgeWording("SSH key refused."), "SSH key refused");
  EXPECT_EQ(AgeWording("Incompatible recipients: x"), "incompatible recipients: x");
}

TEST(AgePassphrase, TheWordListIsBip39English) {
  const auto words = Bip39EnglishWords();
  ASSERT_EQ(words.size(), 2048u);
  std::string text;
  // Each word is followed by a newline, which rebuilds the list file's layout so its digest can be
  // compared.
  for (const std::string_view word : words) (text += word) += '\n';
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (const unsigned char byte : digest) {
    // Each byte becomes two lowercase hex digits, the high nibble first.
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  // The published SHA-256 of BIP-0039's english.txt.
  EXPECT_EQ(hex, "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

TEST(AgePassphrase, IsTenRandomWordsJoinedByHyphens) {
  const auto list = Bip39EnglishWords();
  const std::set<std::string_view> words(list.begin(), list.end());
  std::set<std::string> seen_words, passphrases;
  for (int i = 0; i < 200; ++i) {
    const SecretBytes generated = GenerateAgePassphrase();
    const std::string text(generated.begin(), generated.end());
    passphrases.insert(text);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each hyphen closes one part; the part after the last hyphen is added after the loop.
    for (std::size_t dash; (dash = text.find('-', start)) != std::string::npos; start = dash + 1) {
      parts.push_back(text.substr(start, dash - start));
    }
    parts.push_back(text.substr(start));
    ASSERT_EQ(parts.size(), 10u) << text;
    for (const std::string& part : parts) {
      EXPECT_TRUE(words.count(part)) << part;
      seen_words.insert(part);
    }
  }
  // All 200 passphrases must differ.
  EXPECT_EQ(passphrases.size(), 200u);
  // 2000 draws from 2048 words cover far more than a biased choice would
  // (about 1280 on average; a choice from half the list could not pass 1024).
  EXPECT_GT(seen_words.size(), 1100u);
}

TEST(Batchpass, ReadsThePassphraseAndWorkFactorsFromTheEnvironment) {
  // The helper turns a map into a getenv-shaped lookup that returns null for missing names; the
  // map is moved into the lambda so it outlives each call.
  const auto with = [](std::map<std::string, std::string> environment) {
    return [environment = std::move(environment)](const char* name) -> const char* {
      const auto it = environment.find(name);
      return it == environment.end() ? nullptr : it->second.c_str();
    };
  };
  const BatchPassphrase plain = BatchPassphraseFromEnvironment(with({{"AGE_PASSPHRASE", "pw"}}));
  EXPECT_EQ(std::string(plain.passphrase.begin(), plain.passphrase.end()), "pw");
  // With no WORK_FACTOR set, the default is 18.
  EXPECT_EQ(plain.work_factor, 18);
  EXPECT_EQ(plain.max_work_factor, MaxAgeWorkFactor());
  const BatchPassphrase tuned =
      BatchPassphraseFromEnvironment(with({{"AGE_PASSPHRASE", "pw"},
                                           {"AGE_PASSPHRASE_WORK_FACTOR", "12"},
                                           {"AGE_PASSPHRASE_MAX_WORK_FACTOR", "30"}}));
  EXPECT_EQ(tuned.work_factor, 12);
  EXPECT_EQ(tuned.max_work_factor, MaxAgeWorkFactor());  // lowered to what memory allows
  // The refused cases are: nothing set, both a passphrase and an FD, an empty passphrase, a work
  // factor of 0, "x" or 30, and an FD of 987 with no passphrase.
  const std::vector<std::map<std::string, std::string>> refused = {
      {},
      {{"AGE_PASSPHRASE", "a"}, {"AGE_PASSPHRASE_FD", "0"}},
      {{"AGE_PASSPHRASE", ""}},
      {{"AGE_PASSPHRASE", "a"}, {"AGE_PASSPHRASE_WORK_FACTOR", "0"}},
      {{"AGE_PASSPHRASE", "a"}, {"AGE_PASSPHRASE_WORK_FACTOR", "x"}},
      {{"AGE_PASSPHRASE", "a"}, {"AGE_PASSPHRASE_WORK_FACTOR", "30"}},
      {{"AGE_PASSPHRASE_FD", "987"}},
  };
  for (const auto& environment : refused) {
    // The last value in the map's order is printed to tell failing cases apart.
    EXPECT_THROW(BatchPassphraseFromEnvironment(with(environment)), Error)
        << (environment.empty() ? "" : environment.rbegin()->second);
  }
}

}  // namespace
}  // namespace encdec::cli
