/*
 * Derives HPKE base-mode key material with HKDF-SHA256 on top of OpenSSL's one-shot HMAC, and
 * seals or opens one 16-byte secret with ChaCha20-Poly1305. Seal and Open each call KeySchedule.
 * It hashes an empty PSK id and the info string with LabeledExtract, extracts a secret from the
 * KEM's shared secret, and expands that secret into an AEAD key and nonce with LabeledExpand. Both
 * labeled functions put the version label and a suite id before their input, so each derivation is
 * bound to the KEM id given. No state is kept between calls.
 */
#include "crypto/hpke.h"

#include <openssl/evp.h>

#include <algorithm>

#include "crypto/constant_time.h"
#include "error/error.h"

namespace encdec::crypto::hpke {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";
constexpr std::uint16_t kHkdfSha256 = 0x0001;
constexpr std::uint16_t kChaCha20Poly1305 = 0x0003;
constexpr std::size_t kHashSize = 32;

void AppendText(SecretBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
void AppendBytes(SecretBytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void HmacSha256Into(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kHashSize> out) {
  std::size_t size = 0;
  // An empty key stands for HKDF's default salt: HMAC pads both to zeros.
  const std::uint8_t none = 0;
  // A null or short result throws instead of returning, so out is never left partly written. The
  // dummy byte gives OpenSSL a non-null pointer when the key is empty.
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &none : key.data(),
                key.size(), data.data(), data.size(), out.data(), out.size(), &size) == nullptr ||
      size != out.size()) {
    throw OwnError("OpenSSL failed to compute an HMAC");
  }
}

// The ten-byte id is "HPKE" || kem_id || kdf_id || aead_id, each id two bytes big-endian. The KDF
// and AEAD ids are written as a zero byte followed by the constant, which only holds while both
// stay below 256. For example, kMlKem768X25519 (0x647a) becomes bytes 0x64, 0x7a.
std::array<std::uint8_t, 10> HpkeSuiteId(std::uint16_t kem_id) {
  return {'H',
          'P',
          'K',
          'E',
          static_cast<std::uint8_t>(kem_id >> 8),
          static_cast<std::uint8_t>(kem_id),
          0,
          kHkdfSha256,
          0,
          kChaCha20Poly1305};
}

struct KeyAndNonce {
  Key key;
  SecretArray<std::uint8_t, kAeadNonceSize> nonce;
};

// KeySchedule in base mode (no PSK), for one message.
KeyAndNonce KeySchedule(std::uint16_t kem_id, const SharedSecret& shared_secret,
                        std::string_view info) {
  const auto suite = HpkeSuiteId(kem_id);
  const std::span<const std::uint8_t> none;
  const auto info_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size());
  const auto psk_id_hash = LabeledExtract(suite, none, "psk_id_hash", none);
  const auto info_hash = LabeledExtract(suite, none, "info_hash", info_bytes);
  // The context is mode || psk_id_hash || info_hash, 65 bytes. Value-initialisation leaves byte 0
  // at zero, which is the base mode.
  std::array<std::uint8_t, 1 + 2 * kHashSize> context{};  // mode 0x00 (base)
  std::copy(psk_id_hash.begin(), psk_id_hash.end(), context.begin() + 1);
  std::copy(info_hash.begin(), info_hash.end(), context.begin() + 1 + kHashSize);
  // The empty salt reaches HmacSha256Into as an empty key, which HMAC treats as HKDF's all-zero
  // default salt.
  const auto secret = LabeledExtract(suite, shared_secret, "secret", none);
  KeyAndNonce result;
  LabeledExpand(suite, secret, "key", context, result.key);
  LabeledExpand(suite, secret, "base_nonce", context, result.nonce);
  return result;
}

}  // namespace

std::array<std::uint8_t, 5> KemSuiteId(std::uint16_t kem_id) {
  return {'K', 'E', 'M', static_cast<std::uint8_t>(kem_id >> 8), static_cast<std::uint8_t>(kem_id)};
}

SecretArray<std::uint8_t, 32> LabeledExtract(std::span<const std::uint8_t> suite_id,
                                             std::span<const std::uint8_t> salt,
                                             std::string_view label,
                                             std::span<const std::uint8_t> ikm) {
  SecretBytes labeled_ikm;
  AppendText(labeled_ikm, kVersionLabel);
  AppendBytes(labeled_ikm, suite_id);
  AppendText(labeled_ikm, label);
  AppendBytes(labeled_ikm, ikm);
  SecretArray<std::uint8_t, 32> prk;
  HmacSha256Into(salt, labeled_ikm, prk);
  return prk;
}

void LabeledExpand(std::span<const std::uint8_t> suite_id, std::span<const std::uint8_t, 32> prk,
                   std::string_view label, std::span<const std::uint8_t> info,
                   std::span<std::uint8_t> out) {
  // Only T(1) is computed, so the key and nonce sizes of the AEAD must each fit in one 32-byte
  // block.
  if (out.size() > kHashSize) throw OwnError("HPKE expands at most one hash block here");
  // HKDF-Expand of one block: T(1) = HMAC(prk, labeled_info || 0x01).
  SecretBytes labeled_info = {0, static_cast<std::uint8_t>(out.size())};
  AppendText(labeled_info, kVersionLabel);
  AppendBytes(labeled_info, suite_id);
  AppendText(labeled_info, label);
  AppendBytes(labeled_info, info);
  labeled_info.push_back(1);
  SecretArray<std::uint8_t, kHashSize> block;
  HmacSha256Into(prk, labeled_info, block);
  // A shorter output is the prefix of T(1), as HKDF defines it.
  std::copy_n(block.begin(), out.size(), out.begin());
}

SealedSecret16 Seal(std::uint16_t kem_id, const SharedSecret& shared_secret, std::string_view info,
                    const Secret16& secret) {
  const KeyAndNonce schedule = KeySchedule(kem_id, shared_secret, info);
  ChaChaPoly aead;
  aead.SetKey(schedule.key);
  SealedSecret16 sealed;
  aead.Seal(schedule.nonce, secret, sealed.data());
  return sealed;
}

std::optional<Secret16> Open(std::uint16_t kem_id, const SharedSecret& shared_secret,
                             std::string_view info, std::span<const std::uint8_t> ciphertext) {
  // A wrong length is rejected before any derivation and gives the same nullopt as a failed tag.
  if (ciphertext.size() != kSecret16Size + kTagSize) return std::nullopt;
  const KeyAndNonce schedule = KeySchedule(kem_id, shared_secret, info);
  ChaChaPoly aead;
  aead.SetKey(schedule.key);
  Secret16 secret;
  bool opened = aead.Open(schedule.nonce, ciphertext, secret.data());
  // This marks the flag public for the valgrind constant-time check, so the branch below is not
  // reported.
  Declassify(&opened, sizeof opened);  // whether a file opens is no secret
  if (!opened) return std::nullopt;
  return secret;
}

}  // namespace encdec::crypto::hpke
