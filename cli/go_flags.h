#pragma once

#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace encdec::cli {

// One flag of age's tools, by all its names ("o", "output"), as Go's flag
// package takes them: -NAME and --NAME alike, a value after "=" or as the
// next argument (whatever it looks like), a switch alone or with =true/false.
struct GoFlag {
  std::vector<std::string> names;
  bool takes_value = false;
};

// The flags given, each under its first name, with every value in order (a
// switch holds "true" or "false"), and the arguments after the flags.
struct GoFlagsParsed {
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> arguments;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // A switch: its last setting.
  bool On(const std::string& name) const { return Has(name) && values.at(name).back() == "true"; }
  std::vector<std::string> All(const std::string& name) const {
    return Has(name) ? values.at(name) : std::vector<std::string>{};
  }
};

// A command line Go's flag package refuses, with its message ("flag provided
// but not defined: -x"): the tool prints it with its usage, and exits 2.
class GoFlagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// -h or -help: the tool prints its usage, and exits 0.
class GoFlagHelp : public std::runtime_error {
 public:
  GoFlagHelp() : std::runtime_error("help") {}
};

// Parses args (without the program's name) as Go's flag package does:
// flags end at the first argument that is not one, at "-", or after "--".
GoFlagsParsed ParseGoFlags(std::span<const GoFlag> flags, const std::vector<std::string>& args);

}  // namespace encdec::cli
