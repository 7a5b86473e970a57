#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace encdec::testing {

// What a call raised: the number and message of its Error. A call that
// returns normally gives number 0 and "(no error)", so that an expectation of
// a particular error fails visibly.
struct RaisedError {
  std::int32_t number = 0;
  std::string message = "(no error)";
};

RaisedError ErrorOf(const std::function<void()>& call);

// The message of the Error a call raised, or "(no error)".
inline std::string MessageOf(const std::function<void()>& call) {
  return ErrorOf(call).message;
}

// Throws when a system call of the test's own set-up failed: "WHAT: reason".
void RequireSystem(bool ok, const char* what);

}  // namespace encdec::testing
