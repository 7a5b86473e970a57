#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/request.h"

namespace encdec::cli {

// The options of `keygen` as typed.
struct KeygenRequest {
  std::optional<std::string> output;    // -o
  std::optional<std::string> identity;  // -y: print the recipients of this identity file
  bool post_quantum = false;            // --pq: a hybrid ML-KEM-768 + X25519 identity
  bool passphrase = false;              // --passphrase: the key written encrypted to age
  PasswordOptions password;             // where that passphrase comes from
};

// `encdec keygen [--pq] [-o FILE]`: a new X25519 (or with --pq, hybrid
// post-quantum) identity in age's layout, on
// standard output or into FILE (mode 0600, never over an existing file); its
// public key also on standard error. With --passphrase the key is written
// encrypted to a passphrase (scrypt, armored), as age -p -a writes it. `encdec keygen -y FILE`: the
// recipients of an identity file, one per line.
int RunKeygenCommand(const KeygenRequest& request, Console& console);

}  // namespace encdec::cli
