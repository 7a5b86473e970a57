#pragma once

#include <functional>

namespace encdec {

// Called between two pieces of work; throws Cancelled to stop it. Nothing is
// written when a file operation is stopped.
using CancelCheck = std::function<void()>;

}  // namespace encdec
