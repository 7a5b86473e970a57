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

// What went wrong, for callers that choose what to say or do without reading
// the message.
enum class ErrorKind {
  kOther,
  // Stored data that does not decrypt soundly: what a wrong key, another
  // algorithm's output and damage all look like.
  kWrongKeyOrDamaged,
  kNotFound,        // no file or folder of that name
  kNotRegularFile,  // a folder, device or pipe where a file was needed
  kRefused,         // refused by a rule: a file that is kept, a link, a read-only file
  kStopped,         // the work was asked to stop
  kIo,              // the system could not read or write
};

// An error with a number, a kind, a source and a message (UTF-8).
class Error : public std::exception {
 public:
  Error(std::int32_t number, std::string message, ErrorKind kind = ErrorKind::kOther,
        std::string source = "encdec");

  std::int32_t Number() const noexcept { return number_; }
  ErrorKind Kind() const noexcept { return kind_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::int32_t number_;
  ErrorKind kind_;
  std::string message_;
  std::string source_;
};

Error OwnError(std::string message, ErrorKind kind = ErrorKind::kOther);
Error OverflowError(ErrorKind kind = ErrorKind::kOther);
Error SubscriptOutOfRangeError(ErrorKind kind = ErrorKind::kOther);
Error DivisionByZeroError();
Error FileAccessError(std::string message, ErrorKind kind = ErrorKind::kIo);

// Thrown from a progress handler to abandon the running operation. Nothing is
// written when a file operation is cancelled.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

// The kind of any failure: an Error's own, kStopped for Cancelled, kOther
// for the rest.
ErrorKind KindOf(const std::exception& failure) noexcept;

}  // namespace encdec
