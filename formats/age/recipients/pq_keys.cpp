/*
 * Turns age's post-quantum and tagged key texts into recipients and an identity, and seals or
 * opens the file key as HPKE stanzas. Each Parse decodes Bech32, checks the prefix and length, and
 * validates the key before building the object; Encode reverses it. Wrap encapsulates to the
 * stored public key, seals the file key under the shared secret with a per-type info string, and
 * emits one stanza. The tagged kinds also add a 4-byte tag. HybridIdentity keeps its seed for
 * Encode and a shared expanded key pair for Unwrap.
 */
#include "formats/age/recipients/pq_keys.h"

#include <openssl/evp.h>

#include <algorithm>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/recipients/pq_parse.h"

namespace encdec::age {
namespace {

constexpr std::string_view kHybridRecipientHrp = "age1pq";
constexpr std::string_view kHybridIdentityHrp = "AGE-SECRET-KEY-PQ-";
constexpr std::string_view kTagRecipientHrp = "age1tag";
constexpr std::string_view kHybridTagRecipientHrp = "age1tagpq";

// Stanza types written by Wrap and matched by Unwrap; the info strings below bind each HPKE seal
// and stanza tag to its type.
constexpr std::string_view kHybridType = "mlkem768x25519";
constexpr std::string_view kTagType = "p256tag";
constexpr std::string_view kHybridTagType = "mlkem768p256tag";

constexpr std::string_view kHybridInfo = "age-encryption.org/mlkem768x25519";
constexpr std::string_view kTagInfo = "age-encryption.org/p256tag";
constexpr std::string_view kHybridTagInfo = "age-encryption.org/mlkem768p256tag";

// Length of the stanza tag, distinct from the namespace-level age::kTagSize that Unwrap uses for
// the sealed body.
constexpr std::size_t kTagSize = 4;

std::string Text(const SecretBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Caps text quoted in errors at 40 bytes: a 62-byte recipient shows its first 40 followed by an
// ellipsis, while a 40-byte one is shown whole.
std::string Shorten(std::string_view text) {
  constexpr std::size_t kShown = 40;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "…";
}

// The data of a lower-case recipient of the given kind.
SecretBytes DecodeRecipient(std::string_view text, std::string_view hrp, std::size_t size,
                            std::string_view kind) {
  Bech32 decoded;
  // Decoder errors are rethrown with the offending text, shortened, so the user sees which
  // recipient failed.
  try {
    decoded = Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed recipient \"" + Shorten(text) + "\": " + error.Message() + ".");
  }
  // A valid Bech32 string of another prefix or length is refused here, so callers may copy exactly
  // size bytes.
  if (decoded.hrp != hrp || decoded.data.size() != size) {
    throw OwnError("Malformed recipient \"" + Shorten(text) + "\": it is not a lower-case " +
                   std::string(kind) + ".");
  }
  return std::move(decoded.data);
}

Error InvalidKey(std::string_view text, std::string_view kind) {
  return OwnError("The recipient \"" + Shorten(text) + "\" is not a valid " + std::string(kind) +
                  " (its key is not on the curve or fails ML-KEM's modulus check): ask its owner "
                  "for the key again.");
}

// Uses EVP_Q_digest with no library context; a failed call, or a digest of any length other than
// 32 bytes, throws instead of returning partial output.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest;
  std::size_t size = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), digest.data(), &size) !=
          1 ||
      size != digest.size()) {
    throw OwnError("OpenSSL failed to compute a SHA-256 hash");
  }
  return digest;
}

// HKDF-Extract(salt = info, ikm = enc || SHA-256(key)[:4])[:4]: lets a
// hardware key tell its stanzas without trying them.
std::array<std::uint8_t, kTagSize> StanzaTag(std::span<const std::uint8_t> enc,
                                             std::span<const std::uint8_t> key,
                                             std::string_view info) {
  Bytes ikm(enc.begin(), enc.end());
  const auto key_hash = Sha256(key);
  // Only the first four bytes of the key's hash join the input keying material, after the
  // encapsulation.
  ikm.insert(ikm.end(), key_hash.begin(), key_hash.begin() + kTagSize);
  const auto salt = std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size());
  // HMAC-SHA-256 keyed by the info string is the HKDF-Extract step; its first four bytes become
  // the tag.
  const Mac prk = HmacSha256(salt, ikm);
  std::array<std::uint8_t, kTagSize> tag;
  std::copy_n(prk.begin(), kTagSize, tag.begin());
  return tag;
}

Stanza SealedStanza(std::string_view type, std::vector<std::string> args,
                    const hpke::SealedSecret16& sealed) {
  return Stanza{std::string(type), std::move(args), Bytes(sealed.begin(), sealed.end())};
}

}  // namespace

HybridRecipient HybridRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "post-quantum age recipient (age1pq1…)";
  const SecretBytes data = DecodeRecipient(text, kHybridRecipientHrp, xwing::kPublicKeySize, kind);
  // Rejected before construction, and the size is already fixed by DecodeRecipient, so the copy
  // below fills the array with a key that passed xwing::PublicKeyIsValid.
  if (!xwing::PublicKeyIsValid(data)) throw InvalidKey(text, kind);
  xwing::PublicKeyBytes key{};
  std::copy(data.begin(), data.end(), key.begin());
  return HybridRecipient(key);
}

std::string HybridRecipient::Encode() const {
  // Recipient text is lower-case; the identity's Encode passes true instead for its upper-case
  // form.
  return Text(Bech32Encode(kHybridRecipientHrp, key_, false));
}

std::vector<Stanza> HybridRecipient::Wrap(const FileKey& file_key) const {
  const std::optional<xwing::Encapsulation> encapsulation = xwing::Encapsulate(key_);
  // An empty result means the X25519 half is a low-order point; Wrap throws rather than emit a
  // stanza for an unusable recipient.
  if (!encapsulation) {
    throw OwnError("The recipient " + Shorten(Encode()) +
                   " is not usable: its X25519 half is a low-order point.");
  }
  const auto sealed =
      hpke::Seal(hpke::kMlKem768X25519, encapsulation->shared_secret, kHybridInfo, file_key);
  // One stanza whose only argument is the base64 encapsulation and whose body is the sealed file
  // key, the layout Unwrap reads back.
  return {SealedStanza(kHybridType, {EncodeBase64(encapsulation->enc)}, sealed)};
}

// Expands the seed into the full key pair once; copies of the identity share it through key_,
// while seed_ keeps the bytes Encode writes.
HybridIdentity::HybridIdentity(std::span<const std::uint8_t, xwing::kSeedSize> seed)
    : key_(std::make_shared<const xwing::PrivateKey>(seed)) {
  std::copy(seed.begin(), seed.end(), seed_.begin());
}

HybridIdentity HybridIdentity::Generate() {
  Key seed;
  RandomBytes(seed);
  return HybridIdentity(seed);
}

HybridIdentity HybridIdentity::Parse(std::string_view text) {
  Bech32 decoded;
  try {
    decoded = Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed post-quantum age secret key: " + error.Message() + ".");
  }
  if (decoded.hrp != kHybridIdentityHrp || decoded.data.size() != xwing::kSeedSize) {
    throw OwnError(
        "Malformed post-quantum age secret key: it is not an upper-case AGE-SECRET-KEY-PQ-1… "
        "key of 32 bytes.");
  }
  return HybridIdentity(
      std::span<const std::uint8_t, xwing::kSeedSize>(decoded.data.data(), xwing::kSeedSize));
}

SecretBytes HybridIdentity::Encode() const {
  return Bech32Encode(kHybridIdentityHrp, seed_, true);
}

std::optional<FileKey> HybridIdentity::Unwrap(std::span<const Stanza> stanzas) const {
  for (const Stanza& stanza : stanzas) {
    // Stanzas of other types are skipped, but a malformed stanza of this type throws instead of
    // being passed over.
    if (stanza.type != kHybridType) continue;
    if (stanza.args.size() != 1) throw StanzaError(kHybridType, "it needs exactly one argument");
    const std::optional<Bytes> enc = DecodeExactly(stanza.args[0], xwing::kEncSize);
    if (!enc) {
      throw StanzaError(kHybridType, "its enc is not canonical base64 of 1120 bytes");
    }
    // age::kTagSize is the namespace-level seal tag, not the 4-byte stanza tag declared above; the
    // qualification selects it.
    if (stanza.body.size() != kFileKeySize + age::kTagSize) {
      throw StanzaError(kHybridType, "its body is not 32 bytes");
    }
    const std::optional<hpke::SharedSecret> shared =
        key_->Decapsulate(std::span<const std::uint8_t, xwing::kEncSize>(enc->data(), enc->size()));
    // A low-order X25519 half is a malformed stanza, not a miss, so it throws.
    if (!shared) throw StanzaError(kHybridType, "the X25519 half of its enc is a low-order point");
    // A failed Open means the stanza was sealed to another key of this type; the loop goes on, and
    // nullopt results only when none opens.
    if (auto file_key = hpke::Open(hpke::kMlKem768X25519, *shared, kHybridInfo, stanza.body)) {
      return file_key;
    }
  }
  return std::nullopt;
}

// Keeps both forms: the compressed bytes for Encode and the stanza tag, the decoded point for
// encapsulation.
TagRecipient::TagRecipient(std::span<const std::uint8_t> compressed, const p256::Point& point)
    : point_(point) {
  std::copy(compressed.begin(), compressed.end(), compressed_.begin());
}

TagRecipient TagRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "tagged P-256 recipient (age1tag1…)";
  const SecretBytes data = DecodeRecipient(text, kTagRecipientHrp, p256::kCompressedSize, kind);
  // An empty result means the bytes name no point on the curve, reported as an invalid key.
  const std::optional<p256::Point> point = p256::Uncompressed(data);
  if (!point) throw InvalidKey(text, kind);
  return TagRecipient(data, *point);
}

std::string TagRecipient::Encode() const {
  return Text(Bech32Encode(kTagRecipientHrp, compressed_, false));
}

std::vector<Stanza> TagRecipient::Wrap(const FileKey& file_key) const {
  const p256::Encapsulation encapsulation = p256::DhKemEncapsulate(point_);
  const auto sealed = hpke::Seal(hpke::kDhKemP256, encapsulation.shared_secret, kTagInfo, file_key);
  // The tag comes from the encapsulation and the compressed key bytes, so a holder of that key can
  // match the stanza without opening it; it is the first argument, the encapsulation the second.
  const auto tag = StanzaTag(encapsulation.enc, compressed_, kTagInfo);
  return {SealedStanza(kTagType, {EncodeBase64(tag), EncodeBase64(encapsulation.enc)}, sealed)};
}

HybridTagRecipient HybridTagRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "tagged post-quantum recipient (age1tagpq1…)";
  const SecretBytes data =
      DecodeRecipient(text, kHybridTagRecipientHrp, mlkem768p256::kPublicKeySize, kind);
  if (!mlkem768p256::PublicKeyIsValid(data)) throw InvalidKey(text, kind);
  mlkem768p256::PublicKeyBytes key{};
  std::copy(data.begin(), data.end(), key.begin());
  return HybridTagRecipient(key);
}

std::string HybridTagRecipient::Encode() const {
  return Text(Bech32Encode(kHybridTagRecipientHrp, key_, false));
}

std::vector<Stanza> HybridTagRecipient::Wrap(const FileKey& file_key) const {
  const mlkem768p256::Encapsulation encapsulation = mlkem768p256::Encapsulate(key_);
  const auto sealed =
      hpke::Seal(hpke::kMlKem768P256, encapsulation.shared_secret, kHybridTagInfo, file_key);
  // The tag key is the last p256::kUncompressedSize bytes of the public key, whereas TagRecipient
  // uses its compressed form.
  const auto point = std::span(key_).last<p256::kUncompressedSize>();
  const auto tag = StanzaTag(encapsulation.enc, point, kHybridTagInfo);
  return {
      SealedStanza(kHybridTagType, {EncodeBase64(tag), EncodeBase64(encapsulation.enc)}, sealed)};
}

SecretBytes IdentityFileText(const HybridIdentity& identity,
                             std::chrono::system_clock::time_point created) {
  // Writes the recipient line and the secret key through the overload that takes both texts.
  return IdentityFileText(identity.ToRecipient().Encode(), identity.Encode(), created);
}

// Heap-allocating factories declared in pq_parse.h, so prefix dispatch gets a Recipient or
// Identity without including this header.
std::unique_ptr<Recipient> ParseHybridRecipient(std::string_view text) {
  return std::make_unique<HybridRecipient>(HybridRecipient::Parse(text));
}

std::unique_ptr<Recipient> ParseTagRecipient(std::string_view text) {
  return std::make_unique<TagRecipient>(TagRecipient::Parse(text));
}

std::unique_ptr<Recipient> ParseHybridTagRecipient(std::string_view text) {
  return std::make_unique<HybridTagRecipient>(HybridTagRecipient::Parse(text));
}

std::unique_ptr<Identity> ParseHybridIdentity(std::string_view text) {
  return std::make_unique<HybridIdentity>(HybridIdentity::Parse(text));
}

}  // namespace encdec::age
