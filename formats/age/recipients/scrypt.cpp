/*
 * Wraps a file key under a passphrase with scrypt and unwraps it again. Unwrap checks the stanza
 * and its work factor before any passphrase is asked for or any key derived. The scrypt salt is a
 * fixed label followed by a random 16-byte salt, so both directions build it the same way. A
 * thread-local pointer lets ScryptCostNotice objects, nested by scope, receive a call before an
 * expensive derivation.
 */
#include "formats/age/recipients/scrypt.h"

#include <algorithm>
#include <string>

#include "error/error.h"
#include "formats/age/format/base64.h"

namespace encdec::age {
namespace {

constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;

Key ScryptWrapKey(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  int work_factor) {
  Bytes labelled_salt(kScryptLabel.begin(), kScryptLabel.end());
  labelled_salt.insert(labelled_salt.end(), salt.begin(), salt.end());
  return Scrypt(passphrase, labelled_salt, work_factor);
}

}  // namespace

ScryptRecipient::ScryptRecipient(SecretBytes passphrase, int work_factor)
    : passphrase_(std::move(passphrase)), work_factor_(work_factor) {
  // Only 1 through kMaxScryptWorkFactor are accepted, so every stanza written passes the default
  // decryption limit.
  if (work_factor < 1 || work_factor > kMaxScryptWorkFactor) {
    throw OwnError("The scrypt work factor must be between 1 and " +
                   std::to_string(kMaxScryptWorkFactor) + ".");
  }
}

std::vector<Stanza> ScryptRecipient::Wrap(const FileKey& file_key) const {
  std::array<std::uint8_t, kSaltSize> salt;
  RandomBytes(salt);
  const Key wrap_key = ScryptWrapKey(passphrase_, salt, work_factor_);
  const auto body = WrapFileKey(wrap_key, file_key);
  return {Stanza{"scrypt",
                 {EncodeBase64(salt), std::to_string(work_factor_)},
                 Bytes(body.begin(), body.end())}};
}

namespace {
thread_local const ScryptCostCall* scrypt_cost_notice = nullptr;
}  // namespace

ScryptCostNotice::ScryptCostNotice(ScryptCostCall notice)
    : notice_(std::move(notice)), previous_(scrypt_cost_notice) {
  // Installs this notice for the thread and remembers the previous one, which the destructor
  // restores; notices must therefore end in reverse order of creation.
  scrypt_cost_notice = &notice_;
}

ScryptCostNotice::~ScryptCostNotice() {
  scrypt_cost_notice = previous_;
}

ScryptIdentity::ScryptIdentity(SecretBytes passphrase, int max_work_factor)
    : passphrase_(std::move(passphrase)), max_work_factor_(max_work_factor) {}

ScryptIdentity::ScryptIdentity(PassphraseSource source, int max_work_factor, std::string key_file)
    : source_(std::move(source)),
      max_work_factor_(max_work_factor),
      key_file_(std::move(key_file)) {}

std::optional<FileKey> ScryptIdentity::Unwrap(std::span<const Stanza> stanzas) const {
  for (const Stanza& stanza : stanzas) {
    if (stanza.type != "scrypt") continue;
    if (stanza.args.size() != 2) throw StanzaError("scrypt", "it needs exactly two arguments");
    const std::optional<Bytes> salt = DecodeExactly(stanza.args[0], kSaltSize);
    if (!salt) throw StanzaError("scrypt", "its salt is not canonical base64 of 16 bytes");
    const std::string& factor = stanza.args[1];
    const bool decimal =
        !factor.empty() && factor[0] >= '1' && factor[0] <= '9' &&
        std::all_of(factor.begin(), factor.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!decimal) throw StanzaError("scrypt", "its work factor is not a plain decimal number");
    // Three or more digits with no leading zero mean at least 100, so such factors become 100
    // instead of going through stoi: "18" gives 18, while "123456789012" gives 100 and is refused
    // below under the default limit.
    const int work_factor = factor.size() > 2 ? 100 : std::stoi(factor);
    if (work_factor > max_work_factor_) {
      const std::string cost =
          work_factor > kMaxScryptWorkFactor
              ? "it would take too long (and too much memory) to try. The file was not made with "
                "age's settings"
              : "trying it would take " + std::to_string(ScryptMemory(work_factor) >> 20) +
                    " MiB of memory";
      throw OwnError("The file's passphrase work factor is " +
                     (factor.size() > 2 ? std::string("absurdly large") : "2^" + factor) +
                     ", above the limit of 2^" + std::to_string(max_work_factor_) + ": " + cost +
                     "; it was refused without trying the passphrase.");
    }
    if (stanza.body.size() != kFileKeySize + kTagSize) {
      throw StanzaError("scrypt", "its body is not 32 bytes");
    }
    // The passphrase is asked for only now, after every check has passed, and kept in the mutable
    // cache so later calls reuse it.
    if (!passphrase_) {
      if (!source_) throw OwnError("The file is encrypted with a passphrase, and none was given.");
      passphrase_ = source_();
    }
    // Factors up to kDefaultScryptWorkFactor stay silent; the notice runs only if one is installed
    // on this thread.
    if (work_factor > kDefaultScryptWorkFactor && scrypt_cost_notice != nullptr) {
      (*scrypt_cost_notice)(work_factor, key_file_);
    }
    const Key wrap_key = ScryptWrapKey(*passphrase_, *salt, work_factor);
    return UnwrapFileKey(wrap_key, stanza.body);
  }
  return std::nullopt;
}

}  // namespace encdec::age
