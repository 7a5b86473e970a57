/*
 * Implements age's hybrid post-quantum recipient and identity. Parse turns Bech32 text into a
 * public key or a seed. Wrap encapsulates to the public key and seals the file key with HPKE into
 * one mlkem768x25519 stanza. Unwrap decapsulates that stanza's enc with the expanded private key
 * and opens its body. An identity keeps its raw seed for Encode and a shared expanded private key
 * for Unwrap and ToRecipient.
 */
#include "formats/age/recipients/hybrid.h"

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
using sealed::Shorten;
using sealed::Text;

// The recipient prefix is matched in lower case and the identity prefix in upper case. The type
// and info strings must be identical on the Wrap and Unwrap sides, or Open cannot authenticate the
// body.
constexpr std::string_view kHybridRecipientHrp = "age1pq";
constexpr std::string_view kHybridIdentityHrp = "AGE-SECRET-KEY-PQ-";
constexpr std::string_view kHybridType = "mlkem768x25519";
constexpr std::string_view kHybridInfo = "age-encryption.org/mlkem768x25519";

}  // namespace

// Besides decoding, the bytes are checked as a public key of the hybrid scheme, so an unusable key
// is refused here with its text rather than later during Wrap.
HybridRecipient HybridRecipient::Parse(std::string_view text) {
  constexpr std::string_view kind = "post-quantum age recipient (age1pq1…)";
  const SecretBytes data = DecodeRecipient(text, kHybridRecipientHrp, xwing::kPublicKeySize, kind);
  if (!xwing::PublicKeyIsValid(data)) throw InvalidKey(text, kind);
  xwing::PublicKeyBytes key{};
  std::copy(data.begin(), data.end(), key.begin());
  return HybridRecipient(key);
}

std::string HybridRecipient::Encode() const {
  return Text(Bech32Encode(kHybridRecipientHrp, key_, false));
}

// Each call makes a fresh encapsulation, so wrapping the same file key twice gives different
// stanzas. The base64 enc goes in the single argument and the sealed key in the body, which is the
// layout Unwrap checks.
std::vector<Stanza> HybridRecipient::Wrap(const FileKey& file_key) const {
  const std::optional<xwing::Encapsulation> encapsulation = xwing::Encapsulate(key_);
  if (!encapsulation) {
    throw OwnError("The recipient " + Shorten(Encode()) +
                   " is not usable: its X25519 half is a low-order point.");
  }
  const auto sealed =
      hpke::Seal(hpke::kMlKem768X25519, encapsulation->shared_secret, kHybridInfo, file_key);
  return {SealedStanza(kHybridType, {EncodeBase64(encapsulation->enc)}, sealed)};
}

// The seed is kept only for Encode; the private key is derived from it once in the initializer.
HybridIdentity::HybridIdentity(std::span<const std::uint8_t, xwing::kSeedSize> seed)
    : key_(std::make_shared<const xwing::PrivateKey>(seed)) {
  std::copy(seed.begin(), seed.end(), seed_.begin());
}

HybridIdentity HybridIdentity::Generate() {
  Key seed;
  RandomBytes(seed);
  return HybridIdentity(seed);
}

// Bech32 errors are rewrapped with a fixed prefix, and the text itself is never put in a message.
// The prefix must match exactly and the data must be exactly one seed long.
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

// Stanzas of other types are skipped. A malformed stanza of this type throws rather than being
// skipped. A stanza that decapsulates but fails to open is taken to be for another recipient, so
// the loop goes on. The result is nullopt when no stanza opens.
std::optional<FileKey> HybridIdentity::Unwrap(std::span<const Stanza> stanzas) const {
  for (const Stanza& stanza : stanzas) {
    if (stanza.type != kHybridType) continue;
    if (stanza.args.size() != 1) throw StanzaError(kHybridType, "it needs exactly one argument");
    const std::optional<Bytes> enc = DecodeExactly(stanza.args[0], xwing::kEncSize);
    if (!enc) {
      throw StanzaError(kHybridType, "its enc is not canonical base64 of 1120 bytes");
    }
    if (stanza.body.size() != kFileKeySize + age::kTagSize) {
      throw StanzaError(kHybridType, "its body is not 32 bytes");
    }
    const std::optional<hpke::SharedSecret> shared =
        key_->Decapsulate(std::span<const std::uint8_t, xwing::kEncSize>(enc->data(), enc->size()));
    if (!shared) throw StanzaError(kHybridType, "the X25519 half of its enc is a low-order point");
    if (auto file_key = hpke::Open(hpke::kMlKem768X25519, *shared, kHybridInfo, stanza.body)) {
      return file_key;
    }
  }
  return std::nullopt;
}

// Forwards the encoded recipient and the encoded secret key to the shared text writer in keys.cpp.
SecretBytes IdentityFileText(const HybridIdentity& identity,
                             std::chrono::system_clock::time_point created) {
  return IdentityFileText(identity.ToRecipient().Encode(), identity.Encode(), created);
}

// Heap-allocating factories that let callers hold the parsed key through the Recipient or Identity
// base.
std::unique_ptr<Recipient> ParseHybridRecipient(std::string_view text) {
  return std::make_unique<HybridRecipient>(HybridRecipient::Parse(text));
}

std::unique_ptr<Identity> ParseHybridIdentity(std::string_view text) {
  return std::make_unique<HybridIdentity>(HybridIdentity::Parse(text));
}

}  // namespace encdec::age
