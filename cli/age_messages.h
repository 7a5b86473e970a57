#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/go_flags.h"

namespace encdec::cli {

inline constexpr int kAgeExitFailure = 1;  // age exits 1 for every failure it explains
inline constexpr int kAgeExitFlags = 2;    // and 2 for a flag its parser refuses

// A failure of one of age's tools, with the hints age prints after it.
class AgeToolError : public std::runtime_error {
 public:
  explicit AgeToolError(const std::string& message, std::vector<std::string> hints = {})
      : std::runtime_error(message), hints_(std::move(hints)) {}
  const std::vector<std::string>& Hints() const { return hints_; }

 private:
  std::vector<std::string> hints_;
};

// "TOOL: error: MESSAGE" and a "TOOL: hint: …" line per hint, as age prints
// them; the message begins in lower case, as age's do, so that scripts
// matching age's words ("no identity matched any of the recipients") match.
void PrintAgeError(Console& console, const std::string& tool, const std::string& message,
                   const std::vector<std::string>& hints = {});

// "TOOL: warning: MESSAGE".
void PrintAgeWarning(Console& console, const std::string& tool, const std::string& message);

// Runs body, turning what it throws into age's messages and exit status;
// usage: the tool's usage text, printed (on standard error) for a refused
// flag and for -h.
int RunAsAgeTool(Console& console, const std::string& tool, const std::string& usage,
                 const std::function<int()>& body);

// The message of an error as age words it: its first letter in lower case
// (unless the word is in capitals, as "SSH"), without a final period.
std::string AgeWording(const std::string& message);

}  // namespace encdec::cli
