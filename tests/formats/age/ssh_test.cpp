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

// A wrong passphrase is asked for and tried once: every later file fails the
// same way without asking or running bcrypt again, as a protected identity
// file does. The right one, too, is asked for once for all files.
TEST_F(SshKeys, APassphraseIsAskedForOncePerRun) {
  const fs::path key = Keygen("protected", "ed25519", 0, "right one");
  std::vector<RecipientPtr> to = {ParseRecipient(Line(key.string() + ".pub"))};
  const std::vector<Bytes> files = {Seal(to, ToBytes("one")), Seal(to, ToBytes("two"))};
  for (const std::string passphrase : {"wrong one", "right one"}) {
    int asked = 0;
    std::vector<IdentityPtr> with;
    for (auto& identity : Identities(key, passphrase, &asked)) with.push_back(std::move(identity));
    for (const Bytes& file : files) {
      const std::string message = MessageOf([&] { Open(with, file); });
      EXPECT_EQ(message.find("incorrect passphrase") != std::string::npos,
                passphrase == "wrong one")
          << message;
    }
    EXPECT_EQ(asked, 1) << passphrase;
  }
}

// The key blob of an OpenSSH private key file, and the file made back from one.
Bytes OpenSshBlob(const std::string& text) {
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  const std::string end = "-----END OPENSSH PRIVATE KEY-----";
  std::string base64 = text.substr(begin.size(), text.find(end) - begin.size());
  base64.erase(std::remove(base64.begin(), base64.end(), '\n'), base64.end());
  return *DecodeBase64(base64, Padding::kPadded);
}
std::string OpenSshText(const Bytes& blob) {
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + EncodeBase64(blob, Padding::kPadded) +
         "\n-----END OPENSSH PRIVATE KEY-----\n";
}

// An unprotected key whose check words differ is damaged, not opened with a
// wrong passphrase (it has none).
TEST_F(SshKeys, AnUnprotectedKeyWithWrongCheckWordsIsDamaged) {
  const fs::path key = Keygen("plain", "ed25519", 0, "");
  Bytes blob = OpenSshBlob(ReadFile(key));
  WireReader reader(blob);
  ASSERT_TRUE(reader.Starts(ToBytes(std::string("openssh-key-v1\0", 15))));
  for (int field = 0; field < 3; ++field) reader.String();  // cipher, kdf, kdf options
  reader.Word();                                            // the number of keys
  reader.String();                                          // the public key
  const std::size_t section = blob.size() - reader.String().size();
  blob[section + 7] ^= 1;  // the second check word
  const fs::path damaged = box_.Write("damaged", OpenSshText(blob));
  const std::string message = MessageOf([&] { Identities(damaged, ""); });
  EXPECT_NE(message.find("check words differ, so the key file is damaged"), std::string::npos)
      << message;
  EXPECT_EQ(message.find("passphrase"), std::string::npos) << message;
}

// A protected PEM key is named by its ".pub" file, with or without a comment.
TEST_F(SshKeys, APemKeysPubFileNeedsNoComment) {
  const fs::path key = Keygen("pem", "rsa", 2048, "pem secret", "PEM");
  std::string pub = ReadFile(key.string() + ".pub");
  pub = pub.substr(0, pub.rfind(' ')) + "\n";
  std::vector<RecipientPtr> to = {ParseRecipient(pub.substr(0, pub.size() - 1))};
  const Bytes plain = ToBytes("named by its public key");
  const Bytes sealed = Seal(to, plain);
  // The .pub file as it is, its line end included.
  IdentityFileContext context;
  context.passphrase = [] { return ToSecret("pem secret"); };
  context.public_key_line = pub;
  std::vector<IdentityPtr> with;
  for (auto& identity : ParseIdentityFile(ReadFile(key), key.string(), context)) {
    with.push_back(std::move(identity));
  }
  EXPECT_EQ(Open(with, sealed), plain);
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

// An RSA public key line with exponent e (big-endian bytes) and
// n = 2^(bits - 1) + 1.
std::string RsaLine(const Bytes& e, int bits = 2048) {
  WireWriter wire;
  wire.String(ToBytes("ssh-rsa"));
  wire.String(e);
  Bytes n(static_cast<std::size_t>(bits / 8) + 1);
  n[1] = 0x80;
  n.back() = 1;
  wire.String(n);
  return "ssh-rsa " + EncodeBase64(wire.Take(), Padding::kPadded);
}

// e = 2^(bits - 1) + 1: odd, but far beyond what any RSA key uses.
Bytes HugeExponent(int bits) {
  Bytes e(static_cast<std::size_t>(bits / 8) + 1);
  e[1] = 0x80;
  e.back() = 1;
  return e;
}

TEST(SshRecipients, MalformedAndRefusedKeys) {
  // An Ed25519 key: "ssh-ed25519" and 32 bytes; y = 2 is not on the curve.
  const std::string kNotOnCurve =
      "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const std::string kExponent = "public exponent is not an odd number from 3 to 2^31 - 1";
  const std::pair<std::string, std::string> kCases[] = {
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5", "truncated"},
      {"ssh-ed25519 !!!!", "base64"},
      {"ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "disagree"},
      {kNotOnCurve, "not a point on the curve"},
      {"ecdsa-sha2-nistp256 AAAAE2VjZHNh", "its type is ecdsa-sha2-nistp256"},
      {RsaLine(Bytes{3}, 1024), "1024 bits"},
      // e = 1 leaves the file key in the clear for anyone.
      {RsaLine(Bytes{1}), kExponent},
      {RsaLine(Bytes{2}), kExponent},
      {RsaLine(Bytes{0x01, 0x00, 0x02}), kExponent},
      {RsaLine(Bytes{0x00, 0x80, 0x00, 0x00, 0x01}), kExponent},  // 2^31 + 1
      {RsaLine(HugeExponent(2048)), kExponent},                   // 2^2047 + 1
  };
  for (const auto& [line, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseRecipient(line); });
    EXPECT_NE(message.find(reason), std::string::npos) << line << "\n" << message;
  }
  // The exponents real keys have.
  for (const Bytes& e : {Bytes{3}, Bytes{0x01, 0x00, 0x01}, Bytes{0x7f, 0xff, 0xff, 0xff}}) {
    EXPECT_EQ(MessageOf([&] { ParseRecipient(RsaLine(e)); }), "(no error)") << e.size();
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
