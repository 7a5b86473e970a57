#pragma once

#include <bit>
#include <cstdint>

#include "ciphers/gost/gost.h"
#include "ciphers/gost/gost_tables.h"

// The round and block functions written out step by step: the sum's bytes by
// repeated signed division by 256, the four byte tables, the rotation, and the
// 32 rounds with their key words numbered as the rounds go.
namespace gost_reference {

struct SumBytes {
  std::uint8_t b[4];
};

inline SumBytes BytesBySignedDivision(std::uint32_t sum) {
  auto s = static_cast<std::int32_t>(sum);
  SumBytes bytes{};
  bytes.b[0] = static_cast<std::uint8_t>(s);
  for (int i = 1; i < 4; ++i) {
    s /= 256;  // truncates toward zero
    bytes.b[i] = static_cast<std::uint8_t>(s);
  }
  return bytes;
}

inline std::uint32_t SubstRotate(std::uint32_t x, std::uint32_t k) {
  using namespace encdec::gost;
  const SumBytes s = BytesBySignedDivision(x + k);
  const std::uint32_t y = std::uint32_t{kByteSubst76[s.b[0]]} << 24 |
                          std::uint32_t{kByteSubst54[s.b[1]]} << 16 |
                          std::uint32_t{kByteSubst32[s.b[2]]} << 8 | kByteSubst10[s.b[3]];
  return std::rotl(y, 11);
}

inline std::uint32_t RoundKey(const encdec::Gost& gost, int round) {
  const int j = round <= 24 ? (round - 1) % 8 : 32 - round;
  return gost.KeyWords()[j];
}

inline void Round(const encdec::Gost& gost, int round, std::uint32_t& left, std::uint32_t& right) {
  if (round % 2 == 1) {
    right ^= SubstRotate(left, RoundKey(gost, round));
  } else {
    left ^= SubstRotate(right, RoundKey(gost, round));
  }
}

inline void EncryptBlock(const encdec::Gost& gost, std::uint32_t& left, std::uint32_t& right) {
  for (int round = 1; round <= 32; ++round) Round(gost, round, left, right);
}

inline void DecryptBlock(const encdec::Gost& gost, std::uint32_t& left, std::uint32_t& right) {
  for (int round = 32; round >= 1; --round) Round(gost, round, left, right);
}

}  // namespace gost_reference
