#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace encdec {

// Error numbers. The ciphers' own errors share one number and differ by message;
// arithmetic and indexing faults keep the numbers callers have always seen for them.
namespace error_number {
inline constexpr std::int32_t kOwn = -2147221504;  // 0x80040000
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kDivisionByZero = 11;
inline constexpr std::int32_t kFileAccess = 75;
}  // namespace error_number

// An error with a number, a source and a message (UTF-8).
class Error : public std::exception {
 public:
  Error(std::int32_t number, std::string message, std::string source = "encdec");

  std::int32_t Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::int32_t number_;
  std::string message_;
  std::string source_;
};

Error OwnError(std::string message);
Error OverflowError();
Error SubscriptOutOfRangeError();
Error DivisionByZeroError();
Error FileAccessError(std::string message);

// Thrown from a progress handler to abandon the running operation. Nothing is
// written when a file operation is cancelled.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

}  // namespace encdec
