#pragma once

#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/identify_command.h"
#include "cli/keygen_command.h"
#include "cli/password_arguments.h"
#include "cli/request.h"

namespace CLI {
class App;
}

namespace encdec::cli {

// What each command was asked, as the parser fills it in.
struct Requests {
  Request cipher;  // encrypt, decrypt and convert
  IdentifyRequest identify;
  KeygenRequest keygen;
  std::string help_topic;
};

// encdec's command-line parser: its commands and their options, which fill
// in `requests`. The values of -p reach it as placeholders of `passwords`.
std::unique_ptr<CLI::App> MakeParser(Requests& requests, PasswordArguments& passwords);

// Parses the program's arguments with `parser` (made by MakeParser with
// `passwords`): the values of -p go from argv into wiping memory and are
// wiped there before the parser reads the rest. Throws the parser's errors.
void ParseCommandLine(CLI::App& parser, PasswordArguments& passwords, int argc, char** argv);

// Runs one `encdec` command line and returns its exit status. When a stop
// signal ended the work, that is 128 + the signal's number and
// StopSignal() (jobs/process.h) names the signal. The value of -p is
// wiped from argv before anything else reads it.
int Run(int argc, char** argv, Console& console);

}  // namespace encdec::cli
