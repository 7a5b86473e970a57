#pragma once

#include <cstdint>
#include <span>

namespace encdec::crypto {

// bcrypt_pbkdf as OpenSSH defines it for its private key files: a PBKDF2-like
// construction whose round function is an expensive Blowfish key schedule
// (eksblowfish) keyed by SHA-512 digests of the passphrase and salt. Fills
// out. Throws Error for zero rounds, an empty output or one over 1024 bytes.
void BcryptPbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                 unsigned rounds, std::span<std::uint8_t> out);

// The Blowfish key schedule from the table of pi's digits, for checking that
// table against OpenSSL's own key schedule: P-array and S-boxes, 1042 words.
void BlowfishStandardSchedule(std::span<const std::uint8_t> key,
                              std::span<std::uint32_t, 18 + 4 * 256> state);

}  // namespace encdec::crypto
