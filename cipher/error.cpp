/*
 * Builds Error values: each factory pairs a fixed number from error_number with its message, and
 * the source is left at the constructor's default.
 */
#include "cipher/error.h"

#include <utility>

namespace encdec {

Error::Error(std::int32_t number, std::string message, std::string source)
    : number_(number), message_(std::move(message)), source_(std::move(source)) {}

// Every cipher-specific error shares kOwn, so only the message tells them apart.
Error OwnError(std::string message) {
  return Error(error_number::kOwn, std::move(message));
}
Error OverflowError() {
  return Error(error_number::kOverflow, "Overflow");
}
Error SubscriptOutOfRangeError() {
  return Error(error_number::kSubscriptOutOfRange, "Subscript out of range");
}
Error DivisionByZeroError() {
  return Error(error_number::kDivisionByZero, "Division by zero");
}
Error FileAccessError(std::string message) {
  return Error(error_number::kFileAccess, std::move(message));
}

}  // namespace encdec
