#pragma once

#include <cstdint>
#include <optional>

namespace encdec {

// The bytes left to read from fd when it is a regular file (standard input
// redirected from a file); nullopt for a pipe, a terminal, or a file whose
// size the system does not tell (such as those of /proc).
std::optional<std::uint64_t> RegularFileBytesLeft(int fd);

}  // namespace encdec
