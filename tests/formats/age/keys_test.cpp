// Recipients, identities, their files, and key generation.
#include "formats/age/recipients/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "error/error.h"
#include "formats/age/key_files.h"
#include "testing/errors.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::ToText;

// The example key pair of the age format's description.
constexpr const char* kIdentity =
    "AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX";
constexpr const char* kRecipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

using encdec::testing::MessageOf;

TEST(Keys, PublishedPairAgrees) {
  const X25519Identity identity = X25519Identity::Parse(kIdentity);
  EXPECT_EQ(identity.ToRecipient().Encode(), kRecipient);
  EXPECT_EQ(ToText(identity.Encode()), kIdentity);
  EXPECT_EQ(X25519Recipient::Parse(kRecipient), identity.ToRecipient());
}

TEST(Keys, GeneratedIdentitiesRoundTrip) {
  const X25519Identity a = X25519Identity::Generate();
  const X25519Identity b = X25519Identity::Generate();
  EXPECT_NE(ToText(a.Encode()), ToText(b.Encode()));
  const X25519Identity back = X25519Identity::Parse(ToText(a.Encode()));
  EXPECT_EQ(back.ToRecipient(), a.ToRecipient());
  EXPECT_EQ(X25519Recipient::Parse(a.ToRecipient().Encode()), a.ToRecipient());
}

TEST(Keys, RecipientsThisBuildCannotUseAreRefusedWithTheReason) {
  std::string bad_checksum = kRecipient;
  bad_checksum.back() = bad_checksum.back() == 'j' ? 'k' : 'j';
  std::string upper = kRecipient;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<std::string, const char*> kCases[] = {
      {"age1pq1x34nzsvr0rxjsgdn8zgyhfe8j7ceq5r9rdelkjuh3y235jzxshfg87pzf5zrq", "Malformed"},
      {"age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4", "Malformed"},
      {"age1tagpq1m3e4wvp6hzcrn9exhy0ae3xfx2sjymp594k3tg7j4dpmj922we65", "Malformed"},
      {kIdentity, "secret key"},
      {"npub1abc", "Unknown recipient type"},
      {bad_checksum, "checksum"},
      {upper, "Unknown recipient type"},
      {"age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqgpvwjt", "Malformed"},
  };
  for (const auto& [text, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseRecipient(text); });
    EXPECT_NE(message.find(reason), std::string::npos) << text << ": " << message;
  }
  // A secret key given as a recipient is not repeated back.
  EXPECT_EQ(MessageOf([] { X25519Recipient::Parse(kIdentity); }).find(kIdentity),
            std::string::npos);
}

TEST(Keys, IdentitiesThisBuildCannotUseAreRefusedWithoutEchoingThem) {
  std::string lower = kIdentity;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bad_checksum = kIdentity;
  bad_checksum.back() = 'Q';
  const std::pair<std::string, const char*> kCases[] = {
      {"AGE-SECRET-KEY-PQ-1XX76JRALNLXDMEW0CRK45QMCCH4X06SE84UN3VPM33W6HWDX0H3SK3ZQFQ", "checksum"},
      {"AGE-SECRET-KEY-PQ-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ", "Malformed"},
      {"AGE-PLUGIN-YUBIKEY-1QQQQQQ", "plugin"},
      {lower, "not an age secret key"},
      {bad_checksum, "checksum"},
      {kRecipient, "not an age secret key"},
  };
  for (const auto& [text, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseIdentity(text); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(message.find(text), std::string::npos) << message;
  }
}

TEST(Keys, IdentityFilesAsAgeKeygenWritesThem) {
  const X25519Identity second = X25519Identity::Generate();
  const std::string text =
      "# created: 2024-01-01T00:00:00Z\r\n# public key: " + std::string(kRecipient) + "\r\n" +
      kIdentity + "\r\n\n# another\n" + ToText(second.Encode());
  const auto identities = ParseIdentityFile(text, "keys.txt");
  ASSERT_EQ(identities.size(), 2u);
  const auto* first = dynamic_cast<const X25519Identity*>(identities[0].get());
  const auto* other = dynamic_cast<const X25519Identity*>(identities[1].get());
  ASSERT_TRUE(first != nullptr && other != nullptr);
  EXPECT_EQ(first->ToRecipient().Encode(), kRecipient);
  EXPECT_EQ(other->ToRecipient(), second.ToRecipient());
}

TEST(Keys, IdentityFileErrorsNameTheFileAndLine) {
  const std::pair<std::string, const char*> kCases[] = {
      {"# only a comment\n\n", "No secret keys found in the identity file \"k\""},
      {"# comment\n  " + std::string(kIdentity) + "\n", "line 2"},
      {std::string(kIdentity) + "\nAGE-SECRET-KEY-1QQQ\n", "line 2"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n", "Cannot use the SSH key \"k\""},
  };
  for (const auto& [text, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseIdentityFile(text, "k"); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(message.find(kIdentity), std::string::npos) << message;
  }
}

// A protected identity file is opened when it is first needed, or at once
// when asked to; either way without a way to ask for its passphrase it fails.
TEST(Keys, ProtectedIdentityFilesAreOpenedWhenNeeded) {
  const std::string armored =
      "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n";
  const auto identities = ParseIdentityFile(armored, "k");
  ASSERT_EQ(identities.size(), 1u);
  const std::vector<Stanza> for_a_key = {{"X25519", {"AAAA"}, Bytes(32)}};
  const std::vector<Stanza> for_a_passphrase = {{"scrypt", {"AAAA", "18"}, Bytes(32)}};
  EXPECT_FALSE(identities[0]->Unwrap(for_a_passphrase).has_value());
  const char* kNoWay = "is encrypted with a passphrase, and there is no way to ask for it";
  EXPECT_NE(MessageOf([&] { identities[0]->Unwrap(for_a_key); }).find(kNoWay), std::string::npos);
  IdentityFileContext now;
  now.open_protected_now = true;
  EXPECT_NE(MessageOf([&] { ParseIdentityFile(armored, "k", now); }).find(kNoWay),
            std::string::npos);
}

TEST(Keys, RecipientsFiles) {
  const X25519Identity other = X25519Identity::Generate();
  const std::string text =
      "# team\n" + std::string(kRecipient) + "\r\n\n" + other.ToRecipient().Encode() + "\n";
  const auto recipients = ParseRecipientsFile(text, "team.txt");
  ASSERT_EQ(recipients.size(), 2u);
  const auto* second = dynamic_cast<const X25519Recipient*>(recipients[1].get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, other.ToRecipient());
  EXPECT_NE(MessageOf([] { ParseRecipientsFile("# none\n", "r"); }).find("No recipients found"),
            std::string::npos);
  EXPECT_NE(MessageOf([] { ParseRecipientsFile("# x\nssh-rsa AAAA\n", "r"); }).find("line 2"),
            std::string::npos);
}

class Timezone {
 public:
  explicit Timezone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Timezone() {
    if (old_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", old_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string old_;
};

TEST(Keys, IdentityFileTextHasAgeKeygensLayout) {
  const X25519Identity identity = X25519Identity::Parse(kIdentity);
  const auto moment = std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14T22:13:20Z
  const std::pair<const char*, const char*> kZones[] = {
      {"UTC0", "2023-11-14T22:13:20Z"},
      {"CET-1", "2023-11-14T23:13:20+01:00"},
      {"<-0330>3:30", "2023-11-14T18:43:20-03:30"},
  };
  for (const auto& [zone, stamp] : kZones) {
    const Timezone tz(zone);
    EXPECT_EQ(ToText(IdentityFileText(identity, moment)), std::string("# created: ") + stamp +
                                                              "\n# public key: " + kRecipient +
                                                              "\n" + kIdentity + "\n");
  }
  // Now, in the machine's own zone: the same shape.
  const std::string now = ToText(IdentityFileText(identity, std::chrono::system_clock::now()));
  std::string shape = now.substr(0, now.find('\n'));
  for (char& c : shape) {
    if (std::isdigit(static_cast<unsigned char>(c))) c = '9';
  }
  EXPECT_TRUE(shape == "# created: 9999-99-99T99:99:99Z" ||
              (shape.size() == 37 && shape.substr(0, 30) == "# created: 9999-99-99T99:99:99" &&
               (shape[30] == '+' || shape[30] == '-') && shape.substr(31) == "99:99"))
      << now;
}

}  // namespace
}  // namespace encdec::age
