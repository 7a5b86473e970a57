#pragma once

// Passphrases: the file key wrapped under an scrypt-derived key.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/age/recipients/recipient.h"

namespace encdec::age {

// age's default scrypt work factor (log2 N) for new files, and the largest one
// it accepts when decrypting: 2^22 takes seconds and 4 GiB of memory.
inline constexpr int kDefaultScryptWorkFactor = 18;
inline constexpr int kMaxScryptWorkFactor = 22;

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

}  // namespace encdec::age
