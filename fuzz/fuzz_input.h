#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "ciphers/registry.h"
#include "contract/bytes.h"
#include "contract/progress.h"
#include "text/codepage.h"

// The input layout the cipher targets share, so that a seed is easy to make:
//   byte 0        the algorithm, as an index into the window's list (mod 7)
//   byte 1        the password's length L (mod 17; 0 means no password)
//   bytes 2..2+L  the password, one code-page byte per character
//   the rest      the target's own data
namespace encdec::fuzz {

struct CipherInput {
  const Algorithm* algorithm = nullptr;
  std::u16string password;
  std::span<const std::uint8_t> rest;
};

inline constexpr std::size_t kMaxPassword = 16;

// False when the input is too short to name an algorithm.
inline bool ParseCipherInput(const std::uint8_t* data, std::size_t size, CipherInput& input) {
  if (size < 2) return false;
  const std::span<const Algorithm> algorithms = Algorithms();
  input.algorithm = &algorithms[data[0] % algorithms.size()];
  const std::size_t length = std::min<std::size_t>(data[1] % (kMaxPassword + 1), size - 2);
  input.password = FromAnsi(std::span(data + 2, length));
  input.rest = std::span(data + 2 + length, size - 2 - length);
  return true;
}

// A fault the sanitizers cannot see: reported by aborting, which the fuzzer
// records as a crash with the input that caused it.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Records the Progress events of one operation and checks the progress rule:
// 0 .. 100, rising, at most 101 events, and a successful operation ends with
// exactly one 100.
class ProgressLog {
 public:
  ProgressHandler Handler() {
    return [this](std::int32_t percent) {
      Require(percent >= 0 && percent <= 100, "progress outside 0..100");
      Require(values.empty() || percent > values.back(), "progress not rising");
      values.push_back(percent);
    };
  }
  void CheckFinished() const {
    Require(!values.empty() && values.back() == 100, "a successful operation did not end at 100");
    Require(values.size() <= 101, "more than 101 progress events");
  }

  std::vector<std::int32_t> values;
};

}  // namespace encdec::fuzz
