/*
 * Turns an Error thrown by a call into its number and message; other exceptions pass through, and
 * failed set-up calls throw with errno's text.
 */
#include "testing/errors.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "error/error.h"

namespace encdec::testing {

RaisedError ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.Number(), e.Message()};
  }
  return {};
}

void RequireSystem(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace encdec::testing
