/*
 * Parses argument lists the way Go's flag package does. Flags come first, with one or two dashes;
 * a flag that takes a value gets it after "=" or from the next argument, while a switch takes a
 * value only after "=". Parsing stops at the first argument that is not a flag, at a lone "-", or
 * at "--", which is dropped. Values are kept under each flag's first name, one entry per
 * occurrence, and the rest of the arguments are returned in order.
 */
#include "cli/go_flags.h"

#include <algorithm>
#include <optional>

namespace encdec::cli {
namespace {

// A linear search; the first flag listing the name wins, so an alias shared by two flags goes to
// the earlier one.
const GoFlag* Find(std::span<const GoFlag> flags, const std::string& name) {
  for (const GoFlag& flag : flags) {
    if (std::find(flag.names.begin(), flag.names.end(), name) != flag.names.end()) return &flag;
  }
  return nullptr;
}

// The settings Go's strconv.ParseBool takes.
std::optional<bool> SwitchValue(const std::string& text) {
  // Any other text, such as "yes", gives nullopt, which ParseGoFlags reports as an invalid boolean
  // value.
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

}  // namespace

GoFlagsParsed ParseGoFlags(std::span<const GoFlag> flags, const std::vector<std::string>& args) {
  GoFlagsParsed parsed;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        ++i;  // "--" ends the flags and is not an argument
        break;
      }
      dashes = 2;
    }
    std::string name = arg.substr(dashes);
    // "---x", "-=x" and "--=x" are rejected, as Go rejects them.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      throw GoFlagError("bad flag syntax: " + arg);
    }
    std::optional<std::string> value;
    // "-o=out" gives name "o" and value "out"; "-o=" gives an empty value, which still counts as
    // given.
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const GoFlag* flag = Find(flags, name);
    if (flag == nullptr) {
      if (name == "h" || name == "help") throw GoFlagHelp();
      throw GoFlagError("flag provided but not defined: -" + name);
    }
    // Keyed by the first name, so a flag's aliases all append to one list: "-o a --output b" gives
    // two values under one key.
    std::vector<std::string>& values = parsed.values[flag->names.front()];
    if (!flag->takes_value) {
      if (!value) {
        values.push_back("true");
        continue;
      }
      const std::optional<bool> on = SwitchValue(*value);
      if (!on) {
        throw GoFlagError("invalid boolean value \"" + *value + "\" for -" + name +
                          ": parse error");
      }
      values.push_back(*on ? "true" : "false");
      continue;
    }
    // A value flag takes the next argument even when it starts with "-", as Go does.
    if (!value) {
      if (i + 1 >= args.size()) throw GoFlagError("flag needs an argument: -" + name);
      value = args[++i];
    }
    values.push_back(*value);
  }
  parsed.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

}  // namespace encdec::cli
