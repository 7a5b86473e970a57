#pragma once

#include <optional>
#include <string>

#include "cli/console.h"

namespace encdec::cli {

// The options of `keygen` as typed.
struct KeygenRequest {
  std::optional<std::string> output;    // -o
  std::optional<std::string> identity;  // -y: print the recipients of this identity file
  bool post_quantum = false;            // --pq: a hybrid ML-KEM-768 + X25519 identity
};

// `encdec keygen [--pq] [-o FILE]`: a new X25519 (or with --pq, hybrid
// post-quantum) identity in age's layout, on
// standard output or into FILE (mode 0600, never over an existing file); its
// public key also on standard error. `encdec keygen -y FILE`: the recipients
// of an identity file, one per line.
int RunKeygenCommand(const KeygenRequest& request, Console& console);

}  // namespace encdec::cli
