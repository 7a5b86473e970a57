/*
 * Parses, encodes and wraps to the two tagged recipient kinds, P-256 and ML-KEM-768 with P-256,
 * which this code only encrypts to. Parse decodes and validates the Bech32 key. Wrap encapsulates,
 * seals the file key with HPKE, and writes a stanza whose arguments are a 4-byte tag and the
 * encapsulation. The tag is derived from the encapsulation and a hash of the recipient's P-256
 * key, letting the key's holder pick out its stanzas.
 */
#include "formats/age/recipients/tag.h"

#include <openssl/evp.h>

#include <algorithm>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/recipients/pq_parse.h"
#include "formats/age/recipients/sealed_stanza.h"

namespace encdec::age {
namespace {

using sealed::DecodeRecipient;
using sealed::InvalidKey;
using sealed::SealedStanza;
using sealed::Text;

constexpr std::string_view kTagRecipientHrp = "age1tag";
constexpr std::string_view kHybridTagRecipientHrp = "age1tagpq";

constexpr std::string_view kTagType = "p256tag";
constexpr std::string_view kHybridTagType = "mlkem768p256tag";

constexpr std::string_view kTagInfo = "age-encryption.org/p256tag";
constexpr std::string_view kHybridTagInfo = "age-encryption.org/mlkem768p256tag";

// Distinct from age::kTagSize; the stanza tag is four bytes of the HKDF-Extract output.
constexpr std::size_t kStanzaTagSize = 4;

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> digest;
  std::size_t size = 0;
  // Any failure, or a digest not 32 bytes long, throws rather than returning a partial hash.
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), digest.data(), &size) !=
          1 ||
      size != digest.size()) {
    throw OwnError("OpenSSL failed to compute a SHA-256 hash");
  }
  return digest;
}

// HKDF-Extract(salt = info, ikm = enc || SHA-256(key)[:4])[:4]: lets a
// hardware key tell its stanzas without trying them.
std::array<std::uint8_t, kStanzaTagSize> StanzaTag(std::span<const std::uint8_t> enc,
                                                   std::span<const std::uint8_t> key,
                                                   std::string_view info) {
  Bytes ikm(enc.begin(), enc.end());
  const auto key_hash = Sha256(key);
  // Only the first four bytes of the key hash are appended after the encapsulation.
  ikm.insert(ikm.end(), key_hash.begin(), key_hash.begin() + kStanzaTagSize);
  const auto salt = std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size());
  // HMAC-SHA-256 keyed with info is the HKDF-Extract step; the tag is its first four bytes.
  const Mac prk = HmacSha256(salt, ikm);
  std::array<std::uint8_t, kStanzaTagSize> tag;
  std::copy_n(prk.begin(), kStanzaTagSize, tag.begin());
  return tag;
}

}  // namespace

TagRecipient::TagRecipient(std::span<const std::uint8_t> compressed, const p256::Point& point)
    : point_(point) {
  std::copy(compressed.begin(), compressed.end(), compressed_.begin());
}

TagRecipient TagRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "tagged P-256 recipient (age1tag1…)";
  const SecretBytes data = DecodeRecipient(text, kTagRecipientHrp, p256::kCompressedSize, kind);
  // Nullopt means the compressed bytes decode to no curve point.
  const std::optional<p256::Point> point = p256::Uncompressed(data);
  if (!point) throw InvalidKey(text, kind);
  return TagRecipient(data, *point);
}

std::string TagRecipient::Encode() const {
  return Text(Bech32Encode(kTagRecipientHrp, compressed_, false));
}

std::vector<Stanza> TagRecipient::Wrap(const FileKey& file_key) const {
  // Encapsulating to the decoded point yields the shared secret for Seal and the enc carried in
  // the stanza.
  const p256::Encapsulation encapsulation = p256::DhKemEncapsulate(point_);
  const auto sealed = hpke::Seal(hpke::kDhKemP256, encapsulation.shared_secret, kTagInfo, file_key);
  // The tag uses the compressed key bytes kept from Parse.
  const auto tag = StanzaTag(encapsulation.enc, compressed_, kTagInfo);
  return {SealedStanza(kTagType, {EncodeBase64(tag), EncodeBase64(encapsulation.enc)}, sealed)};
}

HybridTagRecipient HybridTagRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "tagged post-quantum recipient (age1tagpq1…)";
  const SecretBytes data =
      DecodeRecipient(text, kHybridTagRecipientHrp, mlkem768p256::kPublicKeySize, kind);
  // Validity is checked before the copy, and DecodeRecipient already fixed the length to the array
  // size.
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
  // Takes the trailing p256::kUncompressedSize bytes of the public key as the tag's key, unlike
  // TagRecipient's compressed form.
  const auto point = std::span(key_).last<p256::kUncompressedSize>();
  const auto tag = StanzaTag(encapsulation.enc, point, kHybridTagInfo);
  return {
      SealedStanza(kHybridTagType, {EncodeBase64(tag), EncodeBase64(encapsulation.enc)}, sealed)};
}

// Factories declared in pq_parse.h for prefix dispatch.
std::unique_ptr<Recipient> ParseTagRecipient(std::string_view text) {
  return std::make_unique<TagRecipient>(TagRecipient::Parse(text));
}

std::unique_ptr<Recipient> ParseHybridTagRecipient(std::string_view text) {
  return std::make_unique<HybridTagRecipient>(HybridTagRecipient::Parse(text));
}

}  // namespace encdec::age
