#pragma once

// P-256 on OpenSSL as age's tagged recipients use it: points checked and
// brought to their uncompressed form, an ephemeral exchange, and the DHKEM
// of HPKE.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/hpke.h"
#include "secure/secret.h"

namespace encdec::crypto::p256 {

inline constexpr std::size_t kCompressedSize = 33;
inline constexpr std::size_t kUncompressedSize = 65;
inline constexpr std::size_t kCoordinateSize = 32;

using Point = std::array<std::uint8_t, kUncompressedSize>;
using Coordinate = SecretArray<std::uint8_t, kCoordinateSize>;

// The uncompressed encoding of a compressed (33-byte) or uncompressed (65-byte)
// point; nullopt for anything that is not a point of the curve.
std::optional<Point> Uncompressed(std::span<const std::uint8_t> encoded);

// A fresh key pair's public point, and the X coordinate of its secret times peer.
struct Exchange {
  Point ephemeral;
  Coordinate shared_x;
};
Exchange ExchangeWith(const Point& peer);

// DHKEM(P-256, HKDF-SHA256).Encap (RFC 9180, section 4.1).
struct Encapsulation {
  Point enc;
  hpke::SharedSecret shared_secret;
};
Encapsulation DhKemEncapsulate(const Point& recipient);

}  // namespace encdec::crypto::p256
