#include "identify/plain_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <vector>

namespace encdec {
namespace {

bool IsControl(std::uint8_t b) {
  return (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r') || b == 0x7F;
}

bool IsUnassigned1252(std::uint8_t b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

std::size_t ControlLimit(std::size_t n) {
  return n / 128;
}
std::size_t HighByteLimit(std::size_t n) {
  return n / 4;
}

// How many of each byte class a uniformly random byte falls in, for the bounds.
constexpr double kPlainAscii = 99;  // 20..7E, tab, line feed, form feed, carriage return
constexpr double kControls = 29;
constexpr double kHigh1252 = 123;  // 80..FF without the five unassigned bytes
constexpr double kLead2 = 30;      // C2..DF
constexpr double kLead3 = 16;      // E0..EF
constexpr double kLead4 = 5;       // F0..F4
constexpr double kContinuation = 64;

// The continuation bytes a UTF-8 lead byte needs, and the range its first
// continuation byte must lie in (no overlong forms, surrogates or values above
// 10FFFF); 0 continuation bytes for an ASCII byte, -1 for a byte no sequence
// starts with.
struct Lead {
  int continuations;
  std::uint8_t low = 0x80, high = 0xBF;
};

Lead LeadOf(std::uint8_t b) {
  if (b < 0x80) return {0};
  if (b >= 0xC2 && b <= 0xDF) return {1};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1};
}

bool IsUtf8(std::span<const std::uint8_t> bytes, bool truncated) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Lead lead = LeadOf(bytes[i]);
    if (lead.continuations < 0) return false;
    const std::size_t end = i + 1 + static_cast<std::size_t>(lead.continuations);
    for (std::size_t k = i + 1; k < end; ++k) {
      if (k == bytes.size()) return truncated;
      const std::uint8_t low = k == i + 1 ? lead.low : 0x80;
      const std::uint8_t high = k == i + 1 ? lead.high : 0xBF;
      if (bytes[k] < low || bytes[k] > high) return false;
    }
    i = end;
  }
  return true;
}

bool IsWindows1252(std::span<const std::uint8_t> bytes) {
  if (std::any_of(bytes.begin(), bytes.end(), IsUnassigned1252)) return false;
  const auto high =
      std::count_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
  return static_cast<std::size_t>(high) <= HighByteLimit(bytes.size());
}

// The exact chance that n random bytes hold no unassigned byte, at most c
// controls and at most h high bytes: a sum of multinomial terms, each found
// from the one before it by a ratio, in logarithms (the smallest underflow).
double Windows1252Chance(std::size_t n) {
  const std::size_t c = ControlLimit(n), h = HighByteLimit(n);
  std::vector<double> log_of(n + 2);
  for (std::size_t i = 1; i < log_of.size(); ++i) log_of[i] = std::log(static_cast<double>(i));
  const double log_high_over_ascii = std::log(kHigh1252 / kPlainAscii);
  double sum = 0;
  for (std::size_t k = 0; k <= c && k <= n; ++k) {
    const double rest = static_cast<double>(n - k);
    // No high byte: C(n, k) pC^k pA^(n - k).
    double log_term = std::lgamma(static_cast<double>(n) + 1) -
                      std::lgamma(static_cast<double>(k) + 1) - std::lgamma(rest + 1) +
                      static_cast<double>(k) * std::log(kControls / 256) +
                      rest * std::log(kPlainAscii / 256);
    for (std::size_t j = 0;; ++j) {
      sum += std::exp(log_term);
      if (j == h || j + k == n) break;
      // One more high byte in place of a plain one: (n - k - j) / (j + 1) pH / pA.
      log_term += log_of[n - k - j] - log_of[j + 1] + log_high_over_ascii;
    }
  }
  return sum;
}

// The chance that n random bytes form a sequence of ASCII bytes (at most c of
// them controls) and lead bytes each followed by their continuation bytes,
// possibly cut at the end. Every text IsUtf8 accepts is such a sequence, so
// this bounds its chance. Walks the bytes keeping, per pending continuation
// count and control count, the chance of having come so far; that total only
// shrinks, so once it is vanishingly small it bounds the rest.
double RelaxedUtf8Chance(std::size_t n) {
  const std::size_t c = ControlLimit(n);
  const std::size_t row = c + 1;  // by control count, for 0 .. 3 pending bytes
  std::vector<double> now(4 * row, 0), next(4 * row);
  now[0] = 1;
  double total = 1;
  for (std::size_t i = 0; i < n && total > 1e-200; ++i) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t k = 0; k <= c; ++k) {
      const double p = now[k];
      next[k] += p * kPlainAscii / 256;
      if (k < c) next[k + 1] += p * kControls / 256;
      next[row + k] += p * kLead2 / 256;
      next[2 * row + k] += p * kLead3 / 256;
      next[3 * row + k] += p * kLead4 / 256;
      for (std::size_t pending = 1; pending <= 3; ++pending) {
        next[(pending - 1) * row + k] += now[pending * row + k] * kContinuation / 256;
      }
    }
    now.swap(next);
    total = std::accumulate(now.begin(), now.end(), 0.0);
  }
  return total;
}

}  // namespace

bool LooksLikeText(std::span<const std::uint8_t> bytes, bool truncated) {
  const auto controls = std::count_if(bytes.begin(), bytes.end(), IsControl);
  if (static_cast<std::size_t>(controls) > ControlLimit(bytes.size())) return false;
  return IsUtf8(bytes, truncated) || IsWindows1252(bytes);
}

double RandomTextChance(std::size_t n) {
  // Heads share a few lengths, and the sums take up to milliseconds.
  static std::mutex mutex;
  static std::map<std::size_t, double> known;
  const std::lock_guard lock(mutex);
  const auto found = known.find(n);
  if (found != known.end()) return found->second;
  const double chance = std::min(1.0, Windows1252Chance(n) + RelaxedUtf8Chance(n));
  known.emplace(n, chance);
  return chance;
}

}  // namespace encdec
