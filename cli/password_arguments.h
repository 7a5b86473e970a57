#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "secure/secret.h"

namespace CLI {
class App;
}

namespace encdec::cli {

// The values of the password option (-p, --password) taken out of the
// program's arguments before the command-line parser reads them: the parser
// copies every argument into memory it gives back unwiped. Each value goes
// straight from argv into wiping memory, its bytes in argv are wiped (the
// process list shows argv), and the parser is handed a placeholder in its
// place, which no argument can be (it holds a NUL byte).
// -p (or --password) followed by a word that is one of the command's
// options (-p --armor): the option is not taken as the password.
class OptionAsPassword : public std::runtime_error {
 public:
  explicit OptionAsPassword(const std::string& option)
      : std::runtime_error("-p takes the word after it as the password, and " + option +
                           " is an option: give the password after -p, or, for a password "
                           "that is " +
                           option + ", write --password=" + option),
        option_(option) {}
  const std::string& Option() const { return option_; }

 private:
  std::string option_;
};

class PasswordArguments {
 public:
  // Finds the values the way `parser` would take them: -p X, -pX, -qp X,
  // -qpX, --password X, --password=X (and --password= X), whatever X starts
  // with; nothing after the options end. Returns the arguments for
  // CLI::App::parse(std::vector<std::string>&&), which wants them last
  // first, with each value replaced by its placeholder.
  std::vector<std::string> Prepare(CLI::App& parser, int argc, char** argv);

  // The password a value the parser gives for the option stands for. A
  // value that is no placeholder (a form of the option Prepare does not
  // know) is taken as it is.
  SecretBytes Take(const std::string& value);

 private:
  std::vector<SecretBytes> values_;
};

}  // namespace encdec::cli
