#include "ciphers/des/des.h"

#include "ciphers/des/des_tables.h"
#include "text/password.h"

namespace encdec {
namespace {

namespace fips = des_tables;
using des_block::Select;

constexpr std::uint32_t Rotl28(std::uint32_t x, int n) {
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

void Des::Key(std::u16string_view New_Value) {
  if (key_text_ == New_Value) return;
  // The code page is single-byte, so the first eight characters are the first
  // eight bytes. An unrepresentable character throws here, before any state
  // changes, so the object keeps its old key and text.
  const SecretBytes ansi = PasswordBytes(New_Value);
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = key << 8 | (i < ansi.size() ? ansi[i] : 0);
  KeySchedule(key, block_.round_keys);
  SecureWipe(&key, sizeof key);
  key_text_.Assign(New_Value);
}

}  // namespace encdec
