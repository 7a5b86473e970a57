#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>

#include "cipher/cipher.h"

namespace encdec::cli {

// The bytes left to read from fd when it is a regular file (standard input
// redirected from a file); nullopt for a pipe, a terminal, or a file whose
// size the system does not tell (such as those of /proc).
std::optional<std::uint64_t> RegularFileBytesLeft(int fd);

// Encrypts or decrypts all of standard input to standard output, a piece at a
// time, in memory that does not grow with the input. The block ciphers write
// the input's length first: when standard input is not a file of known size,
// it is gathered in an unnamed temporary file first. Once the length is known
// (if it ever is), before_work is told it.
void TransformStandardStreams(Cipher& cipher, Direction direction, const std::u16string& password,
                              std::streambuf& in, std::optional<std::uint64_t> in_size,
                              std::streambuf& out,
                              const std::function<void(std::uint64_t size)>& before_work);

}  // namespace encdec::cli
