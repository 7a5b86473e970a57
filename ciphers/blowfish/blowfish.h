#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/container_cipher.h"
#include "secure/secret.h"

namespace encdec {

// The P-array and S-boxes of Blowfish and the 16-round Feistel network over
// them. Keyed, they are the key: wiped when released.
struct BlowfishTables {
  SecretArray<std::uint32_t, 18> p;
  SecretArray<std::array<std::uint32_t, 256>, 4> s;

  std::uint32_t RoundF(std::uint32_t x) const noexcept {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
  }
  // Two rounds per pass, without the exchanges. Inline, so the container's
  // chaining loop keeps both words in registers.
  void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
      l ^= p[i];
      r ^= RoundF(l) ^ p[i + 1];
      l ^= RoundF(r);
    }
    left = r ^ p[17];
    right = l ^ p[16];
  }
  void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
    std::uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
      l ^= p[i];
      r ^= RoundF(l) ^ p[i - 1];
      l ^= RoundF(r);
    }
    left = r ^ p[0];
    right = l ^ p[1];
  }
  // words = left0, right0, left1, right1, ...: count independent blocks.
  void DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept;

  // The last step of the key schedule: encrypts the zero block over and over
  // under the tables as they stand, replacing P and then S0..S3 two words at a
  // time with the results (521 encryptions).
  void Expand() noexcept;

  bool operator==(const BlowfishTables&) const = default;
};

// Blowfish in this system's variant: the S-boxes start with pi's words
// interleaved across the four boxes, and the password's bytes are packed into
// the P-array words by an OR cascade, cycling over the password.
class BlowFish final : public ContainerCipher<BlowFish> {
 public:
  // The 18 words of the P-array take 72 password bytes.
  static constexpr std::size_t kPasswordLimit = 72;

  BlowFish();

  std::string_view CipherWord() const override { return "Blowfish"; }

  const BlowfishTables& Tables() const { return tables_; }
  // The key state the container and every stream's copy of it run on.
  const BlowfishTables& KeyedBlock() const noexcept { return tables_; }

  // The tables of an unkeyed object: P = pi's words 0..17; entry j of box b =
  // pi's word 18 + 4j + b.
  static const BlowfishTables& InitialTables();

  // The P-array word made of four password bytes: each byte is ORed into every
  // byte below it (01 02 04 08 gives 0103070F).
  static constexpr std::uint32_t PackKeyWord(std::uint8_t k0, std::uint8_t k1, std::uint8_t k2,
                                             std::uint8_t k3) noexcept {
    const std::uint32_t b3 = k0;
    const std::uint32_t b2 = b3 | k1;
    const std::uint32_t b1 = b2 | k2;
    const std::uint32_t b0 = b1 | k3;
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
  }

 protected:
  // Rebuilds the tables from the password. The empty password resets the
  // object to its new, unkeyed state and then fails with the
  // subscript-out-of-range error, as no key byte can be taken.
  void MakeKey(PasswordView password) override;

 private:
  BlowfishTables tables_;
};

}  // namespace encdec
