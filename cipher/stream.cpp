/*
 * InputMeter checks input against the announced length: too many bytes in Take, or bytes left at
 * RequireEnd, raise one file-access error.
 */
#include "cipher/stream.h"

#include "cipher/error.h"

namespace encdec {
namespace {

Error ChangedWhileRead() {
  return FileAccessError("The source changed in size while it was being read");
}

}  // namespace

void InputMeter::Take(std::size_t n) {
  // An unknown length lets any amount through.
  if (!known_) return;
  if (n > remaining_) throw ChangedWhileRead();
  remaining_ -= n;
}

void InputMeter::RequireEnd() const {
  if (known_ && remaining_ != 0) throw ChangedWhileRead();
}

}  // namespace encdec
