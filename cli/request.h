#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cipher/cipher.h"

namespace encdec::cli {

// A command line that cannot be carried out as written (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the command's own, not of a cipher or the system (exit status 1).
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of `encrypt` and `decrypt` as typed.
struct Request {
  Direction direction = Direction::kEncrypt;
  std::optional<std::string> algorithm;
  std::optional<std::string> password;
  std::optional<std::string> password_file;
  std::optional<std::string> output;
  std::optional<std::string> text;
  bool quiet = false;
  std::vector<std::string> files;
};

}  // namespace encdec::cli
