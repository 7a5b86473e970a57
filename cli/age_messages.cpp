/*
 * Writes errors and warnings in age's form ("tool: error: …", with any hint lines) and runs a
 * tool's body under one handler. RunAsAgeTool maps each kind of exception to age's exit statuses:
 * help to success, flag errors to kAgeExitFlags, cancellation to the stop signal's status, and
 * anything else to kAgeExitFailure after an error message.
 */
#include "cli/age_messages.h"

#include <cctype>
#include <functional>
#include <ostream>

#include "jobs/process.h"
#include "text/shown_name.h"

namespace encdec::cli {

// The first letter is lowercased only if the second is not uppercase, so "Cannot read." becomes
// "cannot read" while "DES key" stays as it is. One trailing period is dropped, but a trailing
// ".." is kept.
std::string AgeWording(const std::string& message) {
  std::string text = ShownMessage(message);
  const auto upper = [&text](std::size_t i) {
    return i < text.size() && std::isupper(static_cast<unsigned char>(text[i])) != 0;
  };
  if (upper(0) && !upper(1)) text[0] = static_cast<char>(std::tolower(text[0]));
  if (text.ends_with('.') && !text.ends_with("..")) text.pop_back();
  return text;
}

void PrintAgeError(Console& console, const std::string& tool, const std::string& message,
                   const std::vector<std::string>& hints) {
  console.err << tool << ": error: " << AgeWording(message) << '\n';
  for (const std::string& hint : hints) console.err << tool << ": hint: " << hint << '\n';
  console.err << std::flush;
}

void PrintAgeWarning(Console& console, const std::string& tool, const std::string& message) {
  console.err << tool << ": warning: " << AgeWording(message) << '\n' << std::flush;
}

int RunAsAgeTool(Console& console, const std::string& tool, const std::string& usage,
                 const std::function<int()>& body) {
  try {
    const int status = body();
    // Standard output is flushed before success is reported, so a failed write surfaces here. The
    // error is thrown inside the try, so the catches below handle it.
    console.out.rdbuf()->pubsync();
    if (!console.out) throw FileAccessError("Cannot write standard output");
    return status;
  } catch (const GoFlagHelp&) {
    console.err << usage << std::flush;
    return kExitSuccess;
  } catch (const GoFlagError& e) {
    console.err << e.what() << '\n' << usage << std::flush;
    return kAgeExitFlags;
  } catch (const AgeToolError& e) {
    PrintAgeError(console, tool, e.what(), e.Hints());
  } catch (const Cancelled&) {
    // A cancelled run exits with the status for the signal that stopped it.
    return InterruptedStatus(StopSignal());
  } catch (const std::exception& e) {
    PrintAgeError(console, tool, e.what());
  }
  // Reached only after an error message has been printed.
  return kAgeExitFailure;
}

}  // namespace encdec::cli
