/*
 * Builds the program's Error values: the constructor stores number, kind, message and source, each
 * factory pairs one fixed error number with its message and a default kind, and KindOf maps any
 * caught exception to an ErrorKind so callers can choose a reaction without reading text.
 */
#include "error/error.h"

#include <utility>

namespace encdec {

Error::Error(std::int32_t number, std::string message, ErrorKind kind, std::string source)
    : number_(number), kind_(kind), message_(std::move(message)), source_(std::move(source)) {}

Error OwnError(std::string message, ErrorKind kind) {
  return Error(error_number::kOwn, std::move(message), kind);
}
Error OverflowError(ErrorKind kind) {
  return Error(error_number::kOverflow, "Overflow", kind);
}
Error SubscriptOutOfRangeError(ErrorKind kind) {
  return Error(error_number::kSubscriptOutOfRange, "Subscript out of range", kind);
}
Error DivisionByZeroError() {
  return Error(error_number::kDivisionByZero, "Division by zero");
}
// Error is tested before Cancelled; any other exception, including the standard library's, falls
// through to kOther.
ErrorKind KindOf(const std::exception& failure) noexcept {
  if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->Kind();
  if (dynamic_cast<const Cancelled*>(&failure) != nullptr) return ErrorKind::kStopped;
  return ErrorKind::kOther;
}

Error FileAccessError(std::string message, ErrorKind kind) {
  return Error(error_number::kFileAccess, std::move(message), kind);
}

}  // namespace encdec
