// Writes a 24-byte file that is a valid container under both TEA and Blowfish
// with one password, for the identify tests. Such a file needs the first
// 32-bit word of the second block to decrypt to nearly the same value under
// both keys, so the program searches about 2^29.7 blocks on average, then
// fits the first block's top bits and the last block's zero fill.
//
// Usage: make_two_fit OUTPUT
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/tea/tea.h"
#include "contract/words.h"
#include "text/password.h"

namespace encdec {
namespace {

constexpr char16_t kPassword[] = u"two fit";
constexpr std::uint64_t kTotal = 24;

// Fill lengths under TEA and Blowfish whose size descriptors (12 - fill) the
// second block may give: at most three fill bytes in all, so that the last
// block is found in at most 2^24 tries.
struct FillPair {
  int tea, blowfish;
};
constexpr std::array kFillPairs = {FillPair{0, 0}, FillPair{1, 1}, FillPair{0, 1}, FillPair{1, 0},
                                   FillPair{0, 2}, FillPair{2, 0}, FillPair{0, 3}, FillPair{3, 0},
                                   FillPair{1, 2}, FillPair{2, 1}};

// The size descriptor s sits little-endian in the first word of the second
// plain block, which the block functions see big-endian.
std::uint32_t SizeInWord(int fill) {
  const auto size = static_cast<std::uint32_t>(kTotal - 12 - static_cast<std::uint64_t>(fill));
  return size << 24;
}

template <class B>
std::array<std::uint8_t, 8> Decrypted(const B& block, const std::uint8_t* stored) {
  std::array<std::uint8_t, 8> plain;
  DecryptStoredBlock(block, stored, nullptr, plain.data());
  return plain;
}

struct Found {
  std::uint32_t left, right;
  FillPair fills;
};

// The second stored block: one whose first decrypted words differ exactly as
// two admissible size descriptors do.
std::optional<Found> FindSecondBlock(const Tea& tea, const BlowFish& blowfish) {
  constexpr std::size_t kBatch = 4096;
  static std::uint32_t a[2 * kBatch], b[2 * kBatch];
  for (std::uint64_t start = 0; start < (std::uint64_t{1} << 36); start += kBatch) {
    for (std::size_t k = 0; k < kBatch; ++k) {
      a[2 * k] = b[2 * k] = static_cast<std::uint32_t>(start + k);
      a[2 * k + 1] = b[2 * k + 1] = 0x5EED0000u ^ static_cast<std::uint32_t>((start + k) >> 32);
    }
    tea.DecryptBlocks(a, kBatch);
    blowfish.DecryptBlocks(b, kBatch);
    for (std::size_t k = 0; k < kBatch; ++k) {
      const std::uint32_t difference = a[2 * k] ^ b[2 * k];
      if ((difference & 0x00FFFFFFu) != 0) continue;
      for (const FillPair fills : kFillPairs) {
        if (difference == (SizeInWord(fills.tea) ^ SizeInWord(fills.blowfish))) {
          return Found{static_cast<std::uint32_t>(start + k),
                       0x5EED0000u ^ static_cast<std::uint32_t>((start + k) >> 32), fills};
        }
      }
    }
  }
  return std::nullopt;
}

bool TopBitsClear(const std::array<std::uint8_t, 8>& plain) {
  return plain[3] < 0x80 && plain[7] < 0x80;
}

bool EndsInZeros(const std::array<std::uint8_t, 8>& plain, int count) {
  for (int i = 8 - count; i < 8; ++i) {
    if (plain[i] != 0) return false;
  }
  return true;
}

int Run(const char* output) {
  Tea tea;
  BlowFish blowfish;
  tea.Key(PasswordBytes(kPassword));
  blowfish.Key(PasswordBytes(kPassword));
  const std::optional<Found> found = FindSecondBlock(tea, blowfish);
  if (!found) return std::fprintf(stderr, "make_two_fit: no block found\n"), 1;

  std::array<std::uint8_t, kTotal> file{};
  StoreBE32(file.data() + 8, found->left);
  StoreBE32(file.data() + 12, found->right);
  const std::uint32_t tea_word = [&] {
    std::uint32_t l = found->left, r = found->right;
    tea.DecryptBlock(l, r);
    return l;
  }();
  // The first stored block's left word makes TEA's size descriptor right (and
  // with it Blowfish's); its right word is searched for the random words' top bits.
  StoreBE32(file.data(), tea_word ^ SizeInWord(found->fills.tea));
  for (std::uint32_t right = 0;; ++right) {
    StoreBE32(file.data() + 4, right);
    if (TopBitsClear(Decrypted(tea, file.data())) && TopBitsClear(Decrypted(blowfish, file.data())))
      break;
  }
  // The last stored block: zero fill under both, after the second block.
  for (std::uint64_t last = 0;; ++last) {
    StoreBE32(file.data() + 16, static_cast<std::uint32_t>(last >> 32));
    StoreBE32(file.data() + 20, static_cast<std::uint32_t>(last));
    std::array<std::uint8_t, 8> tea_plain, blowfish_plain;
    DecryptStoredBlock(tea, file.data() + 16, file.data() + 8, tea_plain.data());
    DecryptStoredBlock(blowfish, file.data() + 16, file.data() + 8, blowfish_plain.data());
    if (EndsInZeros(tea_plain, found->fills.tea) &&
        EndsInZeros(blowfish_plain, found->fills.blowfish))
      break;
  }
  const std::span<const std::uint8_t, 16> head(file.data(), 16);
  const std::span<const std::uint8_t, 16> tail(file.data() + 8, 16);
  if (!tea.FitsContainer(head, tail, kTotal) || !blowfish.FitsContainer(head, tail, kTotal)) {
    return std::fprintf(stderr, "make_two_fit: the result does not fit both\n"), 1;
  }
  std::ofstream(output, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::printf("%s: fills %d (TEA) and %d (Blowfish)\n", output, found->fills.tea,
              found->fills.blowfish);
  return 0;
}

}  // namespace
}  // namespace encdec

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: make_two_fit OUTPUT\n"), 2;
  return encdec::Run(argv[1]);
}
