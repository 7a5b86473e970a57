// Interoperability with the real age and age-keygen (Debian's age 1.1.1):
// files each writes, the other reads; keys each makes, the other uses.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/key_files.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

namespace fs = std::filesystem;
using testing::RandomBytes;
using testing::RunStream;
using testing::ToSecret;
using testing::ToText;

// The three sizes around 65536 sit at the age format's 64 KiB payload chunk boundary. 128 KiB is
// exactly two chunks, and 3 MiB + 7 ends in a short chunk.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 128 << 10, (3 << 20) + 7};

class AgeInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build-time program path containing "NOTFOUND", or a program missing from disk, skips the
    // test rather than failing it.
    if (std::string(AGE_PROGRAM).find("NOTFOUND") != std::string::npos ||
        !fs::exists(AGE_PROGRAM) || !fs::exists(AGE_KEYGEN_PROGRAM)) {
      GTEST_SKIP() << "age and age-keygen are not installed (scripts/setup.sh installs them)";
    }
    // Each test gets its own Sandbox, whose root folder holds every file that test writes.
    box_ = std::make_unique<encdec::testing::Sandbox>();
    folder_ = box_->Root();
  }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  static void Write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator stop the line being read as a function
    // declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Runs a shell command line; fails the test (with the program's standard
  // error) when it does not succeed.
  void Run(const std::string& command) {
    const encdec::testing::Outcome result = encdec::testing::RunShell(command);
    // A nonzero exit status fails the test without stopping it, and prints the command and the
    // program's output.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.out;
  }

  // Runs age on a terminal of its own, which it asks for the passphrase on,
  // and types the passphrase each time it asks: twice when encrypting, once
  // when decrypting.
  static encdec::testing::Outcome AgeOnATerminal(const std::vector<std::string>& args,
                                                 const std::string& passphrase, int asks) {
    using encdec::testing::Stream;
    // Standard input, output and error are all terminals, so age prompts on its own terminal.
    encdec::testing::Encdec age(args, {Stream::kTerminal, Stream::kTerminal, Stream::kTerminal}, {},
                                {}, {}, AGE_PROGRAM);
    for (int ask = 0; ask < asks; ++ask) {
      // Each ask waits until "passphrase" has appeared once more than before: the first wait is
      // for one appearance, the second for two. If a wait fails, typing stops and Finish still
      // collects the outcome.
      const std::size_t seen = ask == 0 ? 0 : 1;
      if (!age.WaitForTerminalCount("passphrase", seen + 1)) break;
      age.Type(passphrase + "\n");
    }
    return age.Finish();
  }

  // A key from age-keygen: its file, and the public key it prints.
  fs::path AgeKeygen(const std::string& name) {
    const fs::path file = Path(name);
    Run(std::string(AGE_KEYGEN_PROGRAM) + " -o " + file.string());
    return file;
  }
  std::string AgeKeygenRecipient(const fs::path& identity_file) {
    const fs::path out = Path("recipient.txt");
    fs::remove(out);  // age-keygen -o does not replace a file
    Run(std::string(AGE_KEYGEN_PROGRAM) + " -y -o " + out.string() + " " + identity_file.string());
    std::string text = ToText(Read(out));
    // Drops the single newline age-keygen writes after the recipient, so the text compares equal
    // to Encode().
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // A key from our generator, written as age-keygen would.
  fs::path OurKeyFile(const std::string& name, const X25519Identity& identity) {
    const fs::path file = Path(name);
    // The file text takes the current time, presumably for the "created" comment age-keygen files
    // carry.
    const SecretBytes text = IdentityFileText(identity, std::chrono::system_clock::now());
    Write(file, text);
    return file;
  }
  std::vector<X25519Identity> ReadIdentities(const fs::path& file) {
    const Bytes text = Read(file);
    std::vector<X25519Identity> identities;
    for (const auto& identity : ParseIdentityFile(ToText(text), file.string())) {
      // The reference dynamic_cast throws std::bad_cast if the file holds an identity that is not
      // X25519.
      identities.push_back(dynamic_cast<const X25519Identity&>(*identity));
    }
    return identities;
  }

  // box_ owns the sandbox for the whole test, and folder_ is its root.
  std::unique_ptr<encdec::testing::Sandbox> box_;
  fs::path folder_;
};

TEST_F(AgeInterop, AgeDecryptsWhatWeEncryptToItsKeysAndOurs) {
  const fs::path age_key = AgeKeygen("age-key.txt");
  const X25519Identity ours = X25519Identity::Generate();
  const fs::path our_key = OurKeyFile("our-key.txt", ours);
  // age-keygen's recipient is taken from its identity file as we parse it, not from age-keygen -y.
  const X25519Recipient age_recipient = ReadIdentities(age_key)[0].ToRecipient();
  for (std::size_t size : kSizes) {
    const Bytes plain = RandomBytes(size, static_cast<std::uint32_t>(size));
    const std::vector<X25519Recipient> one = {ours.ToRecipient()};
    // Encrypts to our key alone, in 10000-byte input pieces, then has age decrypt it with our key
    // file.
    Write(Path("one.age"), RunStream(*EncryptTo(one, Armor::kBinary), plain, 10000));
    Run(std::string(AGE_PROGRAM) + " -d -i " + our_key.string() + " -o " +
        Path("one.out").string() + " " + Path("one.age").string());
    EXPECT_EQ(Read(Path("one.out")), plain) << size;

    const std::vector<X25519Recipient> two = {age_recipient, ours.ToRecipient()};
    Write(Path("two.age"), RunStream(*EncryptTo(two, Armor::kBinary), plain));
    // The two-recipient file must open with either key file, age-keygen's and ours.
    for (const fs::path& key : {age_key, our_key}) {
      Run(std::string(AGE_PROGRAM) + " -d -i " + key.string() + " -o " + Path("two.out").string() +
          " " + Path("two.age").string());
      EXPECT_EQ(Read(Path("two.out")), plain) << size << " with " << key;
    }
  }
}

// A header over 1 MiB (11,000 recipients): age reads it, and so do we. Ours
// comes first, so that each reader spends its time on the header, not on
// trying stanzas; the others are random points.
TEST_F(AgeInterop, BothReadAHeaderOverOneMebibyte) {
  const X25519Identity ours = X25519Identity::Generate();
  const fs::path our_key = OurKeyFile("our-key.txt", ours);
  std::vector<X25519Recipient> many = {ours.ToRecipient()};
  // 11000 random 32-byte values, seeded by index, stand as extra recipient keys. They are never
  // tried before ours because ours comes first.
  for (std::uint32_t i = 0; i < 11000; ++i) {
    const Bytes random = RandomBytes(kKeySize, i);
    PublicKey key;
    std::copy(random.begin(), random.end(), key.begin());
    many.emplace_back(key);
  }
  const Bytes plain = RandomBytes(1000, 7);
  const Bytes sealed = RunStream(*EncryptTo(many, Armor::kBinary), plain);
  // The ASSERT makes sure the file really exceeds 1 MiB before either reader is tested on it.
  ASSERT_GT(sealed.size(), std::size_t{1} << 20);
  Write(Path("many.age"), sealed);
  Run(std::string(AGE_PROGRAM) + " -d -i " + our_key.string() + " -o " + Path("many.out").string() +
      " " + Path("many.age").string());
  EXPECT_EQ(Read(Path("many.out")), plain);
  std::vector<IdentityPtr> with = {std::make_shared<X25519Identity>(ours)};
  Decryptor decryptor(std::move(with));
  // The same file must decrypt through our Decryptor with our identity.
  EXPECT_EQ(RunStream(decryptor, sealed), plain);
}

TEST_F(AgeInterop, WeDecryptWhatAgeEncryptsToItsKeysAndOurs) {
  const fs::path age_key = AgeKeygen("age-key.txt");
  const X25519Identity ours = X25519Identity::Generate();
  const std::vector<X25519Identity> age_identities = ReadIdentities(age_key);
  // Taken from age-keygen -y, so age is handed the exact text its own tool prints.
  const std::string age_recipient = AgeKeygenRecipient(age_key);
  for (std::size_t size : kSizes) {
    const Bytes plain = RandomBytes(size, static_cast<std::uint32_t>(size + 1));
    Write(Path("plain"), plain);
    Run(std::string(AGE_PROGRAM) + " -r " + ours.ToRecipient().Encode() + " -o " +
        Path("one.age").string() + " " + Path("plain").string());
    const std::vector<X25519Identity> with_ours = {ours};
    // Feeding 65537-byte pieces cuts across age's payload chunks.
    EXPECT_EQ(RunStream(*DecryptWith(with_ours), Read(Path("one.age")), 65537), plain) << size;

    Run(std::string(AGE_PROGRAM) + " -r " + age_recipient + " -r " + ours.ToRecipient().Encode() +
        " -o " + Path("two.age").string() + " " + Path("plain").string());
    EXPECT_EQ(RunStream(*DecryptWith(with_ours), Read(Path("two.age"))), plain) << size;
    // age-keygen's identity, parsed by us, must also open the file age wrote to both recipients.
    EXPECT_EQ(RunStream(*DecryptWith(age_identities), Read(Path("two.age"))), plain) << size;
  }
}

TEST_F(AgeInterop, ArmorBothWays) {
  const X25519Identity ours = X25519Identity::Generate();
  const fs::path our_key = OurKeyFile("key.txt", ours);
  // The comment line and blank line check that recipients files skip both, here and in age -R.
  const std::string recipients = "# ours\n\n" + ours.ToRecipient().Encode() + "\n";
  Write(Path("recipients.txt"), testing::ToBytes(recipients));
  EXPECT_EQ(dynamic_cast<const X25519Recipient&>(
                *ParseRecipientsFile(recipients, "recipients.txt").at(0)),
            ours.ToRecipient());
  for (std::size_t size :
       {std::size_t{0}, std::size_t{48}, std::size_t{65537}, std::size_t{1} << 20}) {
    const Bytes plain = RandomBytes(size, 3);
    const std::vector<X25519Recipient> to = {ours.ToRecipient()};
    // Our armored output, written in 4096-byte pieces, must decrypt with age.
    Write(Path("ours.age"), RunStream(*EncryptTo(to, Armor::kArmored), plain, 4096));
    Run(std::string(AGE_PROGRAM) + " -d -i " + our_key.string() + " -o " +
        Path("ours.out").string() + " " + Path("ours.age").string());
    EXPECT_EQ(Read(Path("ours.out")), plain) << size;

    Write(Path("plain"), plain);
    Run(std::string(AGE_PROGRAM) + " -a -R " + Path("recipients.txt").string() + " -o " +
        Path("theirs.age").string() + " " + Path("plain").string());
    const Bytes theirs = Read(Path("theirs.age"));
    // age -a must produce output that DetectAge sees as armored before we decrypt it in 1000-byte
    // pieces.
    EXPECT_EQ(DetectAge(theirs), AgeKind::kArmored);
    const std::vector<X25519Identity> with = {ours};
    EXPECT_EQ(RunStream(*DecryptWith(with), theirs, 1000), plain) << size;
  }
}

TEST_F(AgeInterop, PassphraseBothWaysThroughATerminal) {
  const std::string passphrase = "correct horse battery staple";
  const Bytes plain = RandomBytes(200000, 9);
  Write(Path("plain"), plain);
  // age asks twice when encrypting, once when decrypting, on its terminal.
  const encdec::testing::Outcome encrypted = AgeOnATerminal(
      {"-p", "-o", Path("theirs.age").string(), Path("plain").string()}, passphrase, 2);
  ASSERT_EQ(encrypted.status, 0) << encrypted.terminal;
  EXPECT_EQ(RunStream(*DecryptWithPassphrase(ToSecret(passphrase)), Read(Path("theirs.age"))),
            plain);
  // A passphrase file from age must carry an scrypt stanza.
  EXPECT_NE(ToText(Read(Path("theirs.age"))).find("-> scrypt "), std::string::npos);

  for (Armor armor : {Armor::kBinary, Armor::kArmored}) {
    Write(Path("ours.age"), RunStream(*EncryptWithPassphrase(ToSecret(passphrase), armor), plain));
    // A binary file must show the " 18" work factor at the end of the scrypt line. Inside armor
    // that line is base64, so only the BEGIN marker can be checked.
    EXPECT_NE(ToText(Read(Path("ours.age"))).find(armor == Armor::kBinary ? " 18\n" : "-----BEGIN"),
              std::string::npos);  // age's default work factor
    // Removing the output before each run keeps the previous armor pass's file from passing the
    // check.
    std::filesystem::remove(Path("ours.out"));
    const encdec::testing::Outcome decrypted = AgeOnATerminal(
        {"-d", "-o", Path("ours.out").string(), Path("ours.age").string()}, passphrase, 1);
    ASSERT_EQ(decrypted.status, 0) << decrypted.terminal;
    EXPECT_EQ(Read(Path("ours.out")), plain);
  }
}

TEST_F(AgeInterop, KeysAgreeBothWays) {
  // age-keygen's identity, read by us: the same public key as age-keygen -y.
  const fs::path age_key = AgeKeygen("age-key.txt");
  const std::vector<X25519Identity> theirs = ReadIdentities(age_key);
  ASSERT_EQ(theirs.size(), 1u);
  // Our reading of age-keygen's identity must give the same public key that age-keygen -y prints.
  EXPECT_EQ(theirs[0].ToRecipient().Encode(), AgeKeygenRecipient(age_key));
  const std::string age_file = ToText(Read(age_key));
  EXPECT_NE(age_file.find("# public key: " + theirs[0].ToRecipient().Encode() + "\n"),
            std::string::npos);

  // Our identity file, read by age-keygen -y, and its layout beside age-keygen's.
  const X25519Identity ours = X25519Identity::Generate();
  const fs::path our_key = OurKeyFile("our-key.txt", ours);
  EXPECT_EQ(AgeKeygenRecipient(our_key), ours.ToRecipient().Encode());
  const std::string our_file = ToText(Read(our_key));
  // Replacing every letter and digit with 'x' leaves only the layout. Two key files of the same
  // layout then have equal length and equal punctuation.
  const auto shape = [](std::string text) {
    for (char& c : text) {
      if (std::isalnum(static_cast<unsigned char>(c))) c = 'x';
    }
    return text;
  };
  EXPECT_EQ(shape(our_file).size(), shape(age_file).size());
  // Both files must open with a comment whose label is a seven-character word, followed by ": ".
  EXPECT_EQ(shape(our_file).substr(0, 11), "# xxxxxxx: ");

  // Several keys in one file, with comments and CRLF, as age reads them.
  Write(Path("both.txt"), testing::ToBytes(age_file + "\r\n# ours\r\n" + our_file));
  EXPECT_EQ(ReadIdentities(Path("both.txt")).size(), 2u);
  const std::vector<X25519Recipient> to = {ours.ToRecipient()};
  Write(Path("f.age"), RunStream(*EncryptTo(to, Armor::kBinary), RandomBytes(10, 1)));
  Run(std::string(AGE_PROGRAM) + " -d -i " + Path("both.txt").string() + " -o " +
      Path("f.out").string() + " " + Path("f.age").string());
  // RandomBytes with the same size and seed returns the same bytes, so a second call reproduces
  // the plaintext.
  EXPECT_EQ(Read(Path("f.out")), RandomBytes(10, 1));
}

}  // namespace
}  // namespace encdec::age
