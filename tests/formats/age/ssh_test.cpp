// SSH keys as age recipients and identities, with keys made by ssh-keygen.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "formats/age/key_files.h"
#include "formats/age/ssh/ssh_keys.h"
#include "formats/age/ssh/ssh_wire.h"
#include "testing/errors.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

namespace fs = std::filesystem;
using encdec::testing::ReadFile;
using encdec::testing::RunProgram;
using encdec::testing::ToBytes;
using encdec::testing::ToSecret;

using encdec::testing::MessageOf;

Bytes Seal(std::vector<RecipientPtr> to, std::span<const std::uint8_t> plain) {
  Encryptor encryptor(std::move(to), Armor::kBinary);
  return encdec::testing::RunStream(encryptor, plain);
}

Bytes Open(std::vector<IdentityPtr> with, std::span<const std::uint8_t> sealed) {
  Decryptor decryptor(std::move(with));
  return encdec::testing::RunStream(decryptor, sealed);
}

// ---- Keys from ssh-keygen ----------------------------------------------------------------

class SshKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(SSH_KEYGEN_PROGRAM))
        << "ssh-keygen is missing: scripts/setup.sh installs openssh-client";
  }

  // A new key from ssh-keygen: type "ed25519" or "rsa", bits for RSA, an
  // empty passphrase for none, format "" (OpenSSH's own) or "PEM".
  fs::path Keygen(const std::string& name, const std::string& type, int bits,
                  const std::string& passphrase, const std::string& format = "") {
    const fs::path file = box_.Root() / name;
    std::vector<std::string> args = {"-q", "-t",   type, "-N",         passphrase,
                                     "-C", "test", "-f", file.string()};
    if (bits != 0) args.insert(args.end(), {"-b", std::to_string(bits)});
    if (!format.empty()) args.insert(args.end(), {"-m", format});
    const auto made = RunProgram(SSH_KEYGEN_PROGRAM, args);
    EXPECT_EQ(made.status, 0) << made.err;
    return file;
  }

  static std::string Line(const fs::path& file) {
    std::string text = ReadFile(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  static std::vector<std::unique_ptr<Identity>> Identities(const fs::path& key,
                                                           const std::string& passphrase,
                                                           int* asked = nullptr) {
    IdentityFileContext context;
    context.passphrase = [passphrase, asked] {
      if (asked != nullptr) ++*asked;
      return ToSecret(passphrase);
    };
    if (fs::exists(key.string() + ".pub")) context.public_key_line = Line(key.string() + ".pub");
    return ParseIdentityFile(ReadFile(key), key.string(), context);
  }

  encdec::testing::Sandbox box_;
};

// What the library wraps to a key's .pub line, the key's private file opens,
// for each key type, size, format and protection; and a key that is not
// addressed is never asked for its passphrase.
TEST_F(SshKeys, PrivateKeysOpenWhatTheirPublicKeysWrap) {
  struct Case {
    std::string type;
    int bits;
    std::string passphrase;
    std::string format;
  };
  const Case kCases[] = {
      {"ed25519", 0, "", ""},     {"ed25519", 0, "correct horse", ""},
      {"rsa", 2048, "", ""},      {"rsa", 3072, "correct horse", ""},
      {"rsa", 2048, "", "PEM"},   {"rsa", 2048, "pem secret", "PEM"},
      {"rsa", 2048, "", "PKCS8"}, {"ed25519", 0, "", "PKCS8"},
  };
  int n = 0;
  const fs::path stranger = Keygen("stranger", "ed25519", 0, "");
  for (const Case& c : kCases) {
    const std::string what = c.type + " " + c.format + (c.passphrase.empty() ? "" : " protected");
    const fs::path key =
        Keygen("key" + std::to_string(n++), c.type, c.bits, c.passphrase, c.format);
    std::vector<RecipientPtr> to = {ParseRecipient(Line(key.string() + ".pub"))};
    const Bytes plain = ToBytes("a message for " + what);
    const Bytes sealed = Seal(to, plain);

    int asked = 0;
    std::vector<IdentityPtr> with;
    for (auto& identity : Identities(key, c.passphrase, &asked))
      with.push_back(std::move(identity));
    EXPECT_EQ(Open(with, sealed), plain) << what;
    EXPECT_EQ(asked, c.passphrase.empty() ? 0 : 1) << what;

    // A file for another key: not asked, and no match.
    std::vector<RecipientPtr> elsewhere = {ParseRecipient(Line(stranger.string() + ".pub"))};
    const Bytes other = Seal(elsewhere, plain);
    asked = 0;
    std::vector<IdentityPtr> fresh;
    for (auto& identity : Identities(key, c.passphrase, &asked))
      fresh.push_back(std::move(identity));
    EXPECT_NE(MessageOf([&] { Open(fresh, other); }).find("No identity matched"), std::string::npos)
        << what;
    EXPECT_EQ(asked, 0) << what;
  }
}

TEST_F(SshKeys, AWrongPassphraseIsSaidSo) {
  const fs::path key = Keygen("protected", "ed25519", 0, "right one");
  std::vector<RecipientPtr> to = {ParseRecipient(Line(key.string() + ".pub"))};
  const Bytes sealed = Seal(to, ToBytes("x"));
  std::vector<IdentityPtr> with;
  for (auto& identity : Identities(key, "wrong one")) with.push_back(std::move(identity));
  const std::string message = MessageOf([&] { Open(with, sealed); });
  EXPECT_NE(message.find("incorrect passphrase"), std::string::npos) << message;
}

// A protected key asking for an absurd bcrypt round count is refused before
// any round is run (here 65536 rounds, some twenty minutes).
TEST_F(SshKeys, AbsurdRoundCountsAreRefused) {
  const fs::path key = Keygen("rounds", "ed25519", 0, "secret");
  std::string text = ReadFile(key);
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  const std::string end = "-----END OPENSSH PRIVATE KEY-----";
  std::string base64 = text.substr(begin.size(), text.find(end) - begin.size());
  base64.erase(std::remove(base64.begin(), base64.end(), '\n'), base64.end());
  Bytes blob = *DecodeBase64(base64, Padding::kPadded);
  // magic (15), "aes256-ctr" (4 + 10), "bcrypt" (4 + 6), options length (4),
  // salt (4 + 16), then the rounds.
  constexpr std::size_t kRounds = 15 + 14 + 10 + 4 + 20;
  ASSERT_EQ(blob[kRounds + 3], 16);
  blob[kRounds + 1] = 1;
  blob[kRounds + 3] = 0;
  const fs::path patched =
      box_.Write("patched", begin + EncodeBase64(blob, Padding::kPadded) + "\n" + end + "\n");
  fs::copy_file(key.string() + ".pub", patched.string() + ".pub");
  std::vector<RecipientPtr> to = {ParseRecipient(Line(key.string() + ".pub"))};
  const Bytes sealed = Seal(to, ToBytes("x"));
  std::vector<IdentityPtr> with;
  for (auto& identity : Identities(patched, "secret")) with.push_back(std::move(identity));
  const std::string message = MessageOf([&] { Open(with, sealed); });
  EXPECT_NE(message.find("round count, 65536, is outside 1 to 1024"), std::string::npos) << message;
}

// A key whose private part does not belong to the public key stated beside it
// is refused rather than used under the wrong tag.
TEST_F(SshKeys, APemKeyMustMatchItsPubFile) {
  const fs::path key = Keygen("pem", "rsa", 2048, "pem secret", "PEM");
  const fs::path other = Keygen("other", "rsa", 2048, "", "");
  fs::copy_file(other.string() + ".pub", key.string() + ".pub",
                fs::copy_options::overwrite_existing);
  std::vector<RecipientPtr> to = {ParseRecipient(Line(other.string() + ".pub"))};
  const Bytes sealed = Seal(to, ToBytes("x"));
  std::vector<IdentityPtr> with;
  for (auto& identity : Identities(key, "pem secret")) with.push_back(std::move(identity));
  const std::string message = MessageOf([&] { Open(with, sealed); });
  EXPECT_NE(message.find("does not match its public key"), std::string::npos) << message;
}

// ---- Malformed keys and stanzas -----------------------------------------------------------

// An RSA public key line with e = 3 and n = 2^1023 + 1: 1024 bits.
std::string SmallRsaLine() {
  WireWriter wire;
  wire.String(ToBytes("ssh-rsa"));
  wire.String(Bytes{3});
  Bytes n(129);
  n[1] = 0x80;
  n[128] = 1;
  wire.String(n);
  return "ssh-rsa " + EncodeBase64(wire.Take(), Padding::kPadded);
}

TEST(SshRecipients, MalformedAndRefusedKeys) {
  // An Ed25519 key: "ssh-ed25519" and 32 bytes; y = 2 is not on the curve.
  const std::string kNotOnCurve =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const std::pair<std::string, std::string> kCases[] = {
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5", "truncated"},
      {"ssh-ed25519 !!!!", "base64"},
      {"ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "disagree"},
      {kNotOnCurve, "not a point on the curve"},
      {"ecdsa-sha2-nistp256 AAAAE2VjZHNh", "its type is ecdsa-sha2-nistp256"},
      {SmallRsaLine(), "1024 bits"},
  };
  for (const auto& [line, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseRecipient(line); });
    EXPECT_NE(message.find(reason), std::string::npos) << line << "\n" << message;
  }
}

TEST(SshRecipients, RecipientsFilesSkipOtherKeyTypesWithAWarning) {
  const std::string ed25519 =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGz7ZV4lVmjv6Q/3HrtTS8p8XQZ0Nq5f0r7oHl5Oj0m3 a@b";
  const std::string text = "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTY= x\n" + ed25519 +
                           "\nsk-ssh-ed25519@openssh.com AAAA y\n";
  std::vector<std::string> warnings;
  const auto recipients =
      ParseRecipientsFile(text, "user.keys", [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(recipients.size(), 1u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("\"ecdsa-sha2-nistp256\" at line 1"), std::string::npos);
  EXPECT_NE(warnings[1].find("\"sk-ssh-ed25519@openssh.com\" at line 3"), std::string::npos);
  // Nothing but skipped lines: no recipient at all.
  EXPECT_NE(
      MessageOf([] { ParseRecipientsFile("ssh-dss AAAA\n", "k", {}); }).find("No recipients found"),
      std::string::npos);
}

TEST_F(SshKeys, StanzasOfTheRightTypeButWrongShapeAreErrors) {
  const fs::path key = Keygen("ed", "ed25519", 0, "");
  const fs::path rsa = Keygen("rsa", "rsa", 2048, "");
  const auto ed_identity = std::move(Identities(key, "")[0]);
  const auto rsa_identity = std::move(Identities(rsa, "")[0]);
  const auto tag_of = [](const Identity& identity, const std::string& pub) {
    const auto stanzas = ParseRecipient(pub)->Wrap(FileKey{});
    (void)identity;
    return stanzas[0].args[0];
  };
  const std::string ed_tag = tag_of(*ed_identity, Line(key.string() + ".pub"));
  const std::string rsa_tag = tag_of(*rsa_identity, Line(rsa.string() + ".pub"));
  struct Case {
    const Identity* identity;
    Stanza stanza;
    std::string reason;  // empty: not for this key, no error
  };
  const std::string share = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // 32 zero bytes
  const Case kCases[] = {
      {ed_identity.get(), {"ssh-ed25519", {ed_tag}, Bytes(32)}, "two arguments"},
      {ed_identity.get(), {"ssh-ed25519", {"AAAAAA", share}, Bytes(32)}, ""},
      {ed_identity.get(), {"ssh-ed25519", {ed_tag, "AAAA"}, Bytes(32)}, "32 bytes"},
      {ed_identity.get(), {"ssh-ed25519", {ed_tag, share}, Bytes(31)}, "body"},
      {ed_identity.get(), {"ssh-ed25519", {ed_tag, share}, Bytes(32)}, "low-order"},
      {rsa_identity.get(), {"ssh-rsa", {rsa_tag, "x"}, Bytes(256)}, "one argument"},
      {rsa_identity.get(), {"ssh-rsa", {"AAAAAA"}, Bytes(256)}, ""},
      {rsa_identity.get(), {"ssh-rsa", {rsa_tag}, Bytes(256)}, "cannot be opened"},
  };
  for (const Case& c : kCases) {
    const std::vector<Stanza> stanzas = {c.stanza};
    if (c.reason.empty()) {
      EXPECT_FALSE(c.identity->Unwrap(stanzas).has_value()) << c.stanza.type;
    } else {
      EXPECT_NE(MessageOf([&] { c.identity->Unwrap(stanzas); }).find(c.reason), std::string::npos)
          << c.stanza.type << " " << c.reason;
    }
  }
}

}  // namespace
}  // namespace encdec::age
