/*
 * Implements age's classic X25519 recipient and identity, the scrypt passphrase recipient and
 * identity, the checks on which recipients may share a file, and the text of a new key file. Wrap
 * sides draw fresh randomness, derive a wrap key (HKDF from an X25519 shared secret, or scrypt of
 * the passphrase) and seal the file key into one stanza. Unwrap sides validate each stanza of
 * their own type and derive the same key from its arguments. A thread-local pointer, set by scoped
 * ScryptCostNotice objects, lets a passphrase identity report costly work factors before it spends
 * time on them.
 */
#include "formats/age/recipients/keys.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/recipients/pq_parse.h"

namespace encdec::age {
namespace {

constexpr std::string_view kRecipientHrp = "age";
constexpr std::string_view kIdentityHrp = "AGE-SECRET-KEY-";
constexpr std::string_view kX25519Label = "age-encryption.org/v1/X25519";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;

// Compares a prefix of at most prefix.size() characters, so a text shorter than the prefix simply
// fails the test.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Keeps error messages bounded: a 100-character text is shown as its first 80 characters followed
// by "…".
std::string Shorten(std::string_view text) {
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "…";
}

// The recipient kinds age knows that this build cannot encrypt to, and why.
std::optional<std::string> UnsupportedRecipient(std::string_view text) {
  // Bech32 data never contains the character '1', so a second '1' after "age1" means the text
  // carries more than the plain "age" prefix and separator, as "age1name1…" does.
  if (StartsWith(text, "age1") && std::count(text.begin(), text.end(), '1') > 1) {
    return "Recipient \"" + Shorten(text) +
           "\" is for an age plugin, and plugins are not supported: use an X25519 recipient "
           "(age1…) or a passphrase";
  }
  if (StartsWith(text, "ssh-") || StartsWith(text, "ecdsa-sha2-")) {
    return std::string(
        "SSH keys are not supported as recipients: use an X25519 recipient (age1…) or a "
        "passphrase");
  }
  // A secret key given as a recipient is refused before anything is decoded, so none of it reaches
  // an error message.
  if (StartsWith(text, "AGE-SECRET-KEY-")) {
    return std::string(
        "This is a secret key, not a recipient: give its public key (age1…) instead, and keep "
        "the secret key to yourself");
  }
  return std::nullopt;
}

// The salt is the 32-byte ephemeral share followed by the recipient's public key, 64 bytes in all.
// Wrap and Unwrap must build it in this same order, or the derived keys differ and the body cannot
// be opened.
Key X25519WrapKey(const Key& shared, std::span<const std::uint8_t> share,
                  const PublicKey& recipient) {
  std::array<std::uint8_t, 2 * kKeySize> salt;
  std::copy(share.begin(), share.end(), salt.begin());
  std::copy(recipient.begin(), recipient.end(), salt.begin() + kKeySize);
  return HkdfSha256(shared, salt, kX25519Label);
}

// The label bytes come before the random salt, so the scrypt salt is the label plus 16 bytes.
Key ScryptWrapKey(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  int work_factor) {
  Bytes labelled_salt(kScryptLabel.begin(), kScryptLabel.end());
  labelled_salt.insert(labelled_salt.end(), salt.begin(), salt.end());
  return Scrypt(passphrase, labelled_salt, work_factor);
}

// A template so that both CheckRecipientsAgree overloads, over unique_ptr and over shared_ptr
// lists, share one body. A lone passphrase passes; a passphrase beside anything, even another
// passphrase, throws.
template <class Pointer>
void CheckAgree(std::span<const Pointer> recipients) {
  const auto passphrase = std::find_if(recipients.begin(), recipients.end(),
                                       [](const Pointer& r) { return r->IsPassphrase(); });
  if (passphrase != recipients.end() && recipients.size() > 1) {
    throw OwnError(
        "A passphrase cannot be combined with other recipients or passphrases: an age file "
        "encrypted with a passphrase has no other recipient.");
  }
  // Recipients whose labels appear only after wrapping are left out here. When none are left, the
  // label check is skipped.
  std::vector<std::vector<std::string>> label_sets;
  for (const Pointer& recipient : recipients) {
    if (recipient->LabelsKnownBeforeWrap()) label_sets.push_back(recipient->Labels());
  }
  if (!label_sets.empty()) CheckLabelSetsAgree(label_sets);
}

}  // namespace

// Returns the error rather than throwing it, so callers write "throw StanzaError(…)".
Error StanzaError(std::string_view type, const std::string& what) {
  return OwnError("The age header has an invalid " + std::string(type) + " stanza (" + what +
                  "): the file is damaged or was not made by a conforming age implementation.");
}

// Returns nullopt both for text that DecodeBase64 rejects and for text that decodes to the wrong
// length.
std::optional<Bytes> DecodeExactly(std::string_view text, std::size_t size) {
  std::optional<Bytes> bytes = DecodeBase64(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

void CheckRecipientsAgree(std::span<const std::unique_ptr<Recipient>> recipients) {
  CheckAgree(recipients);
}

void CheckRecipientsAgree(std::span<const std::shared_ptr<const Recipient>> recipients) {
  CheckAgree(recipients);
}

X25519Recipient X25519Recipient::Parse(std::string_view text) {
  // Unsupported kinds are refused first, so they get their own reason instead of the generic
  // "unknown" or "malformed" message further down.
  if (std::optional<std::string> refusal = UnsupportedRecipient(text))
    throw OwnError(*refusal + ".");
  if (!StartsWith(text, "age1")) {
    throw OwnError("Unknown recipient type \"" + Shorten(text) +
                   "\": an age recipient starts with \"age1\".");
  }
  Bech32 decoded;
  try {
    decoded = Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed recipient \"" + Shorten(text) + "\": " + error.Message() + ".");
  }
  // Both the prefix and the length are checked after decoding. A valid Bech32 string with another
  // prefix, or a key that is not 32 bytes, is refused here.
  if (decoded.hrp != kRecipientHrp || decoded.data.size() != kKeySize) {
    throw OwnError("Malformed recipient \"" + Shorten(text) +
                   "\": it is not a lower-case age X25519 public key.");
  }
  PublicKey key;
  std::copy(decoded.data.begin(), decoded.data.end(), key.begin());
  return X25519Recipient(key);
}

std::string X25519Recipient::Encode() const {
  const SecretBytes text = Bech32Encode(kRecipientHrp, key_, false);
  return std::string(text.begin(), text.end());
}

std::vector<Stanza> X25519Recipient::Wrap(const FileKey& file_key) const {
  // A new ephemeral key for each Wrap, whose public half (the share) travels in the stanza so the
  // identity can rebuild the shared secret.
  Key ephemeral;
  RandomBytes(ephemeral);
  const PublicKey share = X25519PublicKey(ephemeral);
  const std::optional<Key> shared = X25519SharedSecret(ephemeral, key_);
  // X25519SharedSecret returns nullopt for a low-order recipient key; encrypting to such a key is
  // refused rather than producing a predictable wrap key.
  if (!shared) {
    throw OwnError("The recipient " + Encode() +
                   " is not a usable X25519 public key (a low-order point).");
  }
  const Key wrap_key = X25519WrapKey(*shared, share, key_);
  const auto body = WrapFileKey(wrap_key, file_key);
  return {Stanza{"X25519", {EncodeBase64(share)}, Bytes(body.begin(), body.end())}};
}

// The public key is derived once here, because Unwrap needs it for the HKDF salt on every stanza.
X25519Identity::X25519Identity(std::span<const std::uint8_t, kKeySize> secret)
    : public_key_(X25519PublicKey(secret)) {
  std::copy(secret.begin(), secret.end(), secret_.begin());
}

X25519Identity X25519Identity::Generate() {
  Key secret;
  RandomBytes(secret);
  return X25519Identity(secret);
}

X25519Identity X25519Identity::Parse(std::string_view text) {
  // Plugin identities are checked first so they get their own refusal. Requiring
  // "AGE-SECRET-KEY-1" also refuses "AGE-SECRET-KEY-PQ-1…" keys before any decoding, because 'P'
  // differs from '1'.
  if (StartsWith(text, "AGE-PLUGIN-")) {
    throw OwnError("Identities for age plugins (AGE-PLUGIN-…) are not supported.");
  }
  if (!StartsWith(text, "AGE-SECRET-KEY-1")) {
    throw OwnError("This is not an age secret key: it must start with \"AGE-SECRET-KEY-1\".");
  }
  Bech32 decoded;
  try {
    decoded = Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed age secret key: " + error.Message() + ".");
  }
  if (decoded.hrp != kIdentityHrp || decoded.data.size() != kKeySize) {
    throw OwnError("Malformed age secret key: it is not an upper-case X25519 secret key.");
  }
  return X25519Identity(std::span<const std::uint8_t, kKeySize>(decoded.data.data(), kKeySize));
}

SecretBytes X25519Identity::Encode() const {
  return Bech32Encode(kIdentityHrp, secret_, true);
}

std::optional<FileKey> X25519Identity::Unwrap(std::span<const Stanza> stanzas) const {
  // Skips other stanza types and throws on a malformed X25519 stanza. A stanza whose body fails to
  // unwrap is assumed to be for another X25519 recipient, so the loop continues. The result is
  // nullopt if none unwraps.
  for (const Stanza& stanza : stanzas) {
    if (stanza.type != "X25519") continue;
    if (stanza.args.size() != 1) throw StanzaError("X25519", "it needs exactly one argument");
    const std::optional<Bytes> share = DecodeExactly(stanza.args[0], kKeySize);
    if (!share) throw StanzaError("X25519", "its share is not canonical base64 of 32 bytes");
    if (stanza.body.size() != kFileKeySize + kTagSize) {
      throw StanzaError("X25519", "its body is not 32 bytes");
    }
    const std::span<const std::uint8_t, kKeySize> share_key(share->data(), kKeySize);
    const std::optional<Key> shared = X25519SharedSecret(secret_, share_key);
    // A low-order share would give a fixed shared secret, so it is treated as a damaged stanza
    // rather than tried.
    if (!shared) throw StanzaError("X25519", "its share is a low-order point");
    const Key wrap_key = X25519WrapKey(*shared, *share, public_key_);
    if (std::optional<FileKey> file_key = UnwrapFileKey(wrap_key, stanza.body)) return file_key;
  }
  return std::nullopt;
}

ScryptRecipient::ScryptRecipient(SecretBytes passphrase, int work_factor)
    : passphrase_(std::move(passphrase)), work_factor_(work_factor) {
  // Only 1 to kMaxScryptWorkFactor is accepted, the range an identity with the default limit will
  // later agree to try.
  if (work_factor < 1 || work_factor > kMaxScryptWorkFactor) {
    throw OwnError("The scrypt work factor must be between 1 and " +
                   std::to_string(kMaxScryptWorkFactor) + ".");
  }
}

std::vector<Stanza> ScryptRecipient::Wrap(const FileKey& file_key) const {
  // A fresh 16-byte salt per Wrap. The stanza carries it in base64 plus the work factor in
  // decimal, the two arguments ScryptIdentity::Unwrap requires.
  std::array<std::uint8_t, kSaltSize> salt;
  RandomBytes(salt);
  const Key wrap_key = ScryptWrapKey(passphrase_, salt, work_factor_);
  const auto body = WrapFileKey(wrap_key, file_key);
  return {Stanza{"scrypt",
                 {EncodeBase64(salt), std::to_string(work_factor_)},
                 Bytes(body.begin(), body.end())}};
}

namespace {
// The innermost live ScryptCostNotice on this thread, or null when there is none. Being
// thread_local, a notice set on one thread is never seen by another.
thread_local const ScryptCostCall* scrypt_cost_notice = nullptr;
}  // namespace

// Saves the previous notice and installs its own, so nested notices form a stack. They must be
// destroyed in reverse order of creation, as scoped objects are. Copying is deleted because the
// global points at this object's own member.
ScryptCostNotice::ScryptCostNotice(ScryptCostCall notice)
    : notice_(std::move(notice)), previous_(scrypt_cost_notice) {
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

// Only the first scrypt stanza is considered. Its unwrap result, nullopt included, is returned
// directly, without looking at later stanzas.
std::optional<FileKey> ScryptIdentity::Unwrap(std::span<const Stanza> stanzas) const {
  for (const Stanza& stanza : stanzas) {
    if (stanza.type != "scrypt") continue;
    if (stanza.args.size() != 2) throw StanzaError("scrypt", "it needs exactly two arguments");
    const std::optional<Bytes> salt = DecodeExactly(stanza.args[0], kSaltSize);
    if (!salt) throw StanzaError("scrypt", "its salt is not canonical base64 of 16 bytes");
    const std::string& factor = stanza.args[1];
    // Accepts only digits without a leading zero, so "18" passes while "018", "0" and "" are
    // refused.
    const bool decimal =
        !factor.empty() && factor[0] >= '1' && factor[0] <= '9' &&
        std::all_of(factor.begin(), factor.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!decimal) throw StanzaError("scrypt", "its work factor is not a plain decimal number");
    // Any factor of three or more digits is mapped to 100, above every accepted limit. Thus "123"
    // and longer strings never reach stoi and cannot overflow it, while "18" becomes 18.
    const int work_factor = factor.size() > 2 ? 100 : std::stoi(factor);
    // The limit is checked before the passphrase is fetched, so the user is never asked for a
    // passphrase to a file that will be refused. The message shows the memory only for factors
    // within age's own maximum.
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
    // The passphrase is fetched lazily from the source once and cached in the mutable member, so a
    // later Unwrap on the same identity does not ask again.
    if (!passphrase_) {
      if (!source_) throw OwnError("The file is encrypted with a passphrase, and none was given.");
      passphrase_ = source_();
    }
    // The notice fires only above the default factor, after every check has passed and just before
    // the costly derivation.
    if (work_factor > kDefaultScryptWorkFactor && scrypt_cost_notice != nullptr) {
      (*scrypt_cost_notice)(work_factor, key_file_);
    }
    const Key wrap_key = ScryptWrapKey(*passphrase_, *salt, work_factor);
    return UnwrapFileKey(wrap_key, stanza.body);
  }
  return std::nullopt;
}

void CheckLabelSetsAgree(std::span<const std::vector<std::string>> label_sets) {
  // Sets are compared after sorting, so order does not matter. Duplicates still count: {"a","a"}
  // differs from {"a"}.
  const auto sorted = [](std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
  };
  const auto post_quantum = [](const std::vector<std::string>& set) {
    return std::find(set.begin(), set.end(), kPostQuantumLabel) != set.end();
  };
  // Every set is compared with the first one, including the first itself, which always matches.
  // The first mismatch throws, and a mismatch in the post-quantum label gets its own, more
  // specific message.
  for (const std::vector<std::string>& labels : label_sets) {
    if (sorted(labels) == sorted(label_sets.front())) continue;
    if (post_quantum(labels) != post_quantum(label_sets.front())) {
      throw OwnError(
          "Incompatible recipients: post-quantum ones (age1pq1…, age1tagpq1…) cannot share a file "
          "with classic ones "
          "(age1…, age1tag1…, SSH keys): the classic ones would leave the file open to a quantum "
          "computer. Encrypt to post-quantum recipients only, or make one file for each kind.");
    }
    const auto shown = [](const std::vector<std::string>& set) {
      std::string text;
      for (const std::string& label : set) text += (text.empty() ? "" : ", ") + label;
      return text.empty() ? std::string("none") : text;
    };
    throw OwnError("Incompatible recipients: they cannot share a file, as some have the labels (" +
                   shown(label_sets.front()) + ") and others (" + shown(labels) +
                   "), and age refuses to mix them. Encrypt to each kind separately.");
  }
}

SecretBytes IdentityFileText(const X25519Identity& identity,
                             std::chrono::system_clock::time_point created) {
  return IdentityFileText(identity.ToRecipient().Encode(), identity.Encode(), created);
}

SecretBytes IdentityFileText(std::string_view recipient, std::span<const std::uint8_t> secret_key,
                             std::chrono::system_clock::time_point created) {
  // Formats the creation time in the local zone as seconds-resolution RFC 3339. A zero UTC offset
  // is written "Z".
  const std::time_t seconds = std::chrono::system_clock::to_time_t(created);
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string zone = "Z";
  // tm_gmtoff is seconds east of UTC. For example, -19800 gives offset 19800, hours 19800/3600 = 5
  // and minutes 19800/60%60 = 30, so the zone is written "-05:30".
  if (local.tm_gmtoff != 0) {
    const long offset = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", local.tm_gmtoff < 0 ? '-' : '+',
                  offset / 3600, offset / 60 % 60);
    zone = text;
  }
  const std::string head = std::string("# created: ") + stamp + zone +
                           "\n# public key: " + std::string(recipient) + "\n";
  // The result is built in SecretBytes because it ends with the secret key, followed by a final
  // newline.
  SecretBytes file(head.begin(), head.end());
  file.insert(file.end(), secret_key.begin(), secret_key.end());
  file.push_back('\n');
  return file;
}

}  // namespace encdec::age
