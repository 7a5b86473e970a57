/*
 * Turns a password into DES round keys. The first eight bytes are packed big-endian into a 64-bit
 * key, then the FIPS key schedule runs: PC-1, rotations of the two 28-bit halves, and PC-2. Each
 * round's 48 bits are stored as the two words the block function reads.
 */
#include "ciphers/des/des.h"

#include "ciphers/des/des_tables.h"

namespace encdec {
namespace {

namespace fips = des_tables;
using des_block::Select;

constexpr std::uint32_t Rotl28(std::uint32_t x, int n) {
  // The mask drops the bits shifted past bit 27, so the value rotates within 28 bits.
  return (x << n | x >> (28 - n)) & 0x0FFFFFFF;
}

// Written straight into the object's key state, so no copy of the round keys
// is left behind.
void KeySchedule(std::uint64_t key, des_block::RoundKeys& round_keys) {
  const std::uint64_t cd = Select(key, 64, fips::kPermutedChoice1);
  auto c = static_cast<std::uint32_t>(cd >> 28), d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    c = Rotl28(c, fips::kKeyShifts[round]);
    d = Rotl28(d, fips::kKeyShifts[round]);
    const auto words =
        des_block::PlaceRoundKey(Select(std::uint64_t{c} << 28 | d, 56, fips::kPermutedChoice2));
    round_keys[2 * round] = words[0];
    round_keys[2 * round + 1] = words[1];
  }
}

}  // namespace

void Des::MakeKey(PasswordView password) {
  std::uint64_t key = 0;
  // Short passwords are zero-filled: "AB" gives 0x4142000000000000.
  for (std::size_t i = 0; i < 8; ++i) key = key << 8 | (i < password.size() ? password[i] : 0);
  KeySchedule(key, block_.round_keys);
  SecureWipe(&key, sizeof key);
}

}  // namespace encdec
