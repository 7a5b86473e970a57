/*
 * Checks P-256 points and runs ephemeral Diffie-Hellman and the HPKE DHKEM through OpenSSL's EVP
 * key API. LoadPublic turns bytes into a key, or null when OpenSSL rejects them. Encode reads a
 * key back as 65 uncompressed bytes. Uncompressed chains the two, ExchangeWith adds a fresh key
 * pair and a derive step, and DhKemEncapsulate feeds that exchange to the labelled HKDF steps.
 */
#include "crypto/p256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

#include "error/error.h"

namespace encdec::crypto::p256 {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

void Check(bool ok, const char* what) {
  if (!ok) throw OwnError(std::string("OpenSSL failed to ") + what);
}

// OpenSSL checks that the point lies on the curve as it loads it.
Pkey LoadPublic(std::span<const std::uint8_t> encoded) {
  // OSSL_PARAM keeps non-const pointers, so the group name is a writable copy.
  char group[] = "P-256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<std::uint8_t*>(encoded.data()), encoded.size()),
      OSSL_PARAM_construct_end()};
  const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    // Every failure, a point off the curve included, yields null rather than throwing, which
    // leaves the choice to callers.
    return nullptr;
  }
  return Pkey(key);
}

Point Encode(EVP_PKEY* key) {
  Point point;
  std::size_t size = 0;
  // Setting the conversion format first makes a point loaded from 33 bytes come back in the 0x04
  // form; any length but 65 fails.
  Check(EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                       "uncompressed") == 1 &&
            EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                            point.size(), &size) == 1 &&
            size == point.size(),
        "encode a P-256 point");
  return point;
}

}  // namespace

std::optional<Point> Uncompressed(std::span<const std::uint8_t> encoded) {
  const bool compressed =
      encoded.size() == kCompressedSize && (encoded[0] == 0x02 || encoded[0] == 0x03);
  const bool uncompressed = encoded.size() == kUncompressedSize && encoded[0] == 0x04;
  // The length and prefix are checked before OpenSSL sees the bytes, so 65 bytes starting 0x02 are
  // refused without a load.
  if (!compressed && !uncompressed) return std::nullopt;
  const Pkey key = LoadPublic(encoded);
  if (key == nullptr) return std::nullopt;
  return Encode(key.get());
}

Exchange ExchangeWith(const Point& peer) {
  const Pkey peer_key = LoadPublic(peer);
  // A Point that fails to load throws here, unlike in Uncompressed.
  Check(peer_key != nullptr, "load a P-256 point");
  const Pkey own(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(own != nullptr, "generate a P-256 key");
  Exchange exchange;
  exchange.ephemeral = Encode(own.get());
  const PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  std::size_t size = exchange.shared_x.size();
  Check(ctx != nullptr && EVP_PKEY_derive_init(ctx.get()) == 1 &&
            EVP_PKEY_derive_set_peer(ctx.get(), peer_key.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), exchange.shared_x.data(), &size) == 1 &&
            size == exchange.shared_x.size(),
        "compute a P-256 shared secret");
  return exchange;
}

Encapsulation DhKemEncapsulate(const Point& recipient) {
  const Exchange exchange = ExchangeWith(recipient);
  const auto suite = hpke::KemSuiteId(hpke::kDhKemP256);
  // The KEM context is enc followed by the recipient's point, 65 + 65 = 130 bytes.
  std::array<std::uint8_t, 2 * kUncompressedSize> context;
  std::copy(exchange.ephemeral.begin(), exchange.ephemeral.end(), context.begin());
  std::copy(recipient.begin(), recipient.end(), context.begin() + kUncompressedSize);
  // The salt is empty, and the extract keys on the raw X coordinate.
  const auto prk = hpke::LabeledExtract(suite, {}, "eae_prk", exchange.shared_x);
  Encapsulation result;
  result.enc = exchange.ephemeral;
  hpke::LabeledExpand(suite, prk, "shared_secret", context, result.shared_secret);
  return result;
}

}  // namespace encdec::crypto::p256
