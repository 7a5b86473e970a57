#include "ciphers/blowfish/blowfish.h"

#include "ciphers/blowfish/pi_words.h"
#include "error/error.h"

namespace encdec {
namespace {

// Decrypts kLanes blocks side by side: the rounds of one block form a chain of
// dependent table look-ups, so independent blocks fill the waiting time.
template <std::size_t kLanes>
void DecryptLanes(const BlowfishTables& t, std::uint32_t* words) noexcept {
  std::uint32_t l[kLanes], r[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    l[k] = words[2 * k];
    r[k] = words[2 * k + 1];
  }
  for (int i = 17; i > 1; i -= 2) {
    for (std::size_t k = 0; k < kLanes; ++k) l[k] ^= t.p[i];
    for (std::size_t k = 0; k < kLanes; ++k) r[k] ^= t.RoundF(l[k]) ^ t.p[i - 1];
    for (std::size_t k = 0; k < kLanes; ++k) l[k] ^= t.RoundF(r[k]);
  }
  for (std::size_t k = 0; k < kLanes; ++k) {
    words[2 * k] = r[k] ^ t.p[0];
    words[2 * k + 1] = l[k] ^ t.p[1];
  }
}

BlowfishTables MakeInitialTables() {
  BlowfishTables t;
  for (std::size_t i = 0; i < t.p.size(); ++i) t.p[i] = kPiFractionWords[i];
  for (std::size_t b = 0; b < 4; ++b) {
    for (std::size_t j = 0; j < 256; ++j) t.s[b][j] = kPiFractionWords[18 + 4 * j + b];
  }
  return t;
}

}  // namespace

void BlowfishTables::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  // Six blocks at a time hide the look-up latency best; eight run out of registers.
  for (; count >= 6; count -= 6, words += 12) DecryptLanes<6>(*this, words);
  for (; count >= 4; count -= 4, words += 8) DecryptLanes<4>(*this, words);
  for (; count > 0; --count, words += 2) DecryptBlock(words[0], words[1]);
}

void BlowfishTables::Expand() noexcept {
  std::uint32_t left = 0, right = 0;
  for (std::size_t i = 0; i < p.size(); i += 2) {
    EncryptBlock(left, right);
    p[i] = left;
    p[i + 1] = right;
  }
  for (auto& box : s) {
    for (std::size_t j = 0; j < box.size(); j += 2) {
      EncryptBlock(left, right);
      box[j] = left;
      box[j + 1] = right;
    }
  }
}

const BlowfishTables& BlowFish::InitialTables() {
  static const BlowfishTables initial = MakeInitialTables();
  return initial;
}

BlowFish::BlowFish() : tables_(InitialTables()) {}

void BlowFish::MakeKey(PasswordView bytes) {
  tables_ = InitialTables();
  if (bytes.empty()) {
    KeyWasReset();
    throw SubscriptOutOfRangeError();
  }

  // The password is cycled over as often as the 72 bytes of the P-array need.
  std::size_t cursor = 0;
  const auto take = [&] {
    const std::uint8_t byte = bytes[cursor];
    if (++cursor == bytes.size()) cursor = 0;
    return byte;
  };
  for (std::uint32_t& word : tables_.p) {
    const std::uint8_t k0 = take();
    const std::uint8_t k1 = take();
    const std::uint8_t k2 = take();
    const std::uint8_t k3 = take();
    word ^= PackKeyWord(k0, k1, k2, k3);
  }
  tables_.Expand();
}

}  // namespace encdec
