#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "formats/age/format/file_key.h"
#include "formats/age/format/header.h"
#include "secure/secret.h"

namespace encdec::age {

// age's default scrypt work factor (log2 N) for new files, and the largest one
// it accepts when decrypting: 2^22 takes seconds and 4 GiB of memory.
inline constexpr int kDefaultScryptWorkFactor = 18;
inline constexpr int kMaxScryptWorkFactor = 22;

// The label of recipients that resist a quantum computer: a file is sealed
// either only to such recipients or only to others.
inline constexpr std::string_view kPostQuantumLabel = "postquantum";

// Wraps a file key for one recipient into its stanzas.
class Recipient {
 public:
  virtual ~Recipient() = default;
  virtual std::vector<Stanza> Wrap(const FileKey& file_key) const = 0;
  // A passphrase recipient must be a file's only recipient.
  virtual bool IsPassphrase() const { return false; }
  // The labels of the stanzas Wrap makes: every recipient of a file must have
  // the same set (a post-quantum one is not mixed with classic ones).
  virtual std::vector<std::string> Labels() const { return {}; }
  // False for a recipient whose labels are known only once it has wrapped (a
  // plugin's, which states them then): it is judged after wrapping.
  virtual bool LabelsKnownBeforeWrap() const { return true; }
};

// Finds and unwraps the stanza addressed to it, if any.
class Identity {
 public:
  virtual ~Identity() = default;
  // The file key, or nullopt when no stanza is for this identity. Throws Error
  // for a malformed stanza of its own type.
  virtual std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const = 0;
  virtual bool IsPassphrase() const { return false; }
  // The recipient that encrypts to this identity as age-keygen -y writes it
  // ("age1…", an SSH public key line); empty where there is none in text.
  virtual std::string RecipientText() const { return {}; }
  // A recipient that encrypts to it without one in text (a plugin's
  // identity, which the plugin wraps for); null otherwise.
  virtual std::shared_ptr<const Recipient> SelfRecipient() const { return nullptr; }
};

// An X25519 public key, written "age1…".
class X25519Recipient final : public Recipient {
 public:
  explicit X25519Recipient(const PublicKey& key) : key_(key) {}
  // Throws Error naming what is wrong, and refusing the kinds of recipient this
  // build cannot use (post-quantum, tagged, plugin, SSH) with the reason.
  static X25519Recipient Parse(std::string_view text);

  std::string Encode() const;
  const PublicKey& PublicKeyBytes() const { return key_; }
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;
  bool operator==(const X25519Recipient& other) const { return key_ == other.key_; }

 private:
  PublicKey key_;
};

// An X25519 secret key, written "AGE-SECRET-KEY-1…".
class X25519Identity final : public Identity {
 public:
  static X25519Identity Generate();
  // Throws Error without repeating the (secret) text; refuses post-quantum and
  // plugin identities with the reason.
  static X25519Identity Parse(std::string_view text);

  SecretBytes Encode() const;
  X25519Recipient ToRecipient() const { return X25519Recipient(public_key_); }
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override;
  std::string RecipientText() const override { return ToRecipient().Encode(); }

 private:
  explicit X25519Identity(std::span<const std::uint8_t, kKeySize> secret);
  Key secret_;
  PublicKey public_key_;
};

// A passphrase, for encryption: wrapped with scrypt at 2^work_factor.
class ScryptRecipient final : public Recipient {
 public:
  explicit ScryptRecipient(SecretBytes passphrase, int work_factor = kDefaultScryptWorkFactor);
  std::vector<Stanza> Wrap(const FileKey& file_key) const override;
  bool IsPassphrase() const override { return true; }

 private:
  SecretBytes passphrase_;
  int work_factor_;
};

// While it lives, a passphrase identity on the same thread calls notice with
// the work factor of a file costlier than age's default, after checking it
// against its limit and before spending anything on it, so that the caller can
// say what the file will cost. key_file names the protected identity file
// the passphrase opens, or is empty when it opens the file being decrypted.
using ScryptCostCall = std::function<void(int work_factor, const std::string& key_file)>;
class ScryptCostNotice {
 public:
  explicit ScryptCostNotice(ScryptCostCall notice);
  ~ScryptCostNotice();
  ScryptCostNotice(const ScryptCostNotice&) = delete;
  ScryptCostNotice& operator=(const ScryptCostNotice&) = delete;

 private:
  ScryptCostCall notice_;
  const ScryptCostCall* previous_;
};

// Supplies a passphrase when it is needed (typically by asking on a terminal).
using PassphraseSource = std::function<SecretBytes()>;

// A passphrase, for decryption. Refuses work factors above max_work_factor
// before spending any time on them. Given a source, asks it for the
// passphrase only when the file turns out to be passphrase-encrypted, once.
// key_file: the protected identity file it opens, for the cost notice.
class ScryptIdentity final : public Identity {
 public:
  explicit ScryptIdentity(SecretBytes passphrase, int max_work_factor = kMaxScryptWorkFactor);
  explicit ScryptIdentity(PassphraseSource source, int max_work_factor = kMaxScryptWorkFactor,
                          std::string key_file = {});
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override;
  bool IsPassphrase() const override { return true; }

 private:
  PassphraseSource source_;
  mutable std::optional<SecretBytes> passphrase_;
  int max_work_factor_;
  std::string key_file_;
};

// Throws Error saying why when recipients may not share a file: a passphrase
// beside anything else, or recipients whose labels differ (post-quantum ones
// beside classic ones).
void CheckRecipientsAgree(std::span<const std::unique_ptr<Recipient>> recipients);
void CheckRecipientsAgree(std::span<const std::shared_ptr<const Recipient>> recipients);

// Refuses label sets (one per recipient, as their stanzas carry them) that
// differ: age does not mix them. A plugin's labels are known only once it has
// wrapped, so the encryptor checks them again then.
void CheckLabelSetsAgree(std::span<const std::vector<std::string>> label_sets);

// The text age-keygen writes for a new key: "# created: <RFC 3339 local
// time>", "# public key: <recipient>" and the secret key, each on its line.
SecretBytes IdentityFileText(std::string_view recipient, std::span<const std::uint8_t> secret_key,
                             std::chrono::system_clock::time_point created);
SecretBytes IdentityFileText(const X25519Identity& identity,
                             std::chrono::system_clock::time_point created);

// For stanza parsers: the error for a malformed stanza of a type, and an
// argument that must be canonical base64 of exactly size bytes.
Error StanzaError(std::string_view type, const std::string& what);
std::optional<Bytes> DecodeExactly(std::string_view text, std::size_t size);

}  // namespace encdec::age
