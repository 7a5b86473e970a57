/*
 * Reads the window's command line in two separate passes. AnswerHelpOrVersion runs first and may
 * end the program with an exit status. FileArguments later collects the file names and warns about
 * any option it does not know.
 */
#include "app/command_line.h"

#include <ostream>
#include <string_view>
#include <system_error>

namespace encdec::app {

namespace {

constexpr std::string_view kUsage =
    "Opens the window \"Encryption / Decryption\", which encrypts and decrypts texts and\n"
    "files with a password.\n"
    "Usage: encdec-gui [OPTIONS] [FILE...]\n"
    "\n"
    "Each FILE is offered as if it had been dropped on the window.\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  -V,--version                Display program version information and exit\n"
    "Qt's own options, such as -platform NAME or -style NAME, are taken too.\n"
    "\n"
    "The same operations are available from the command line as encdec.\n";

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;  // the rest are file names, whatever they look like
    if (argument == "-h" || argument == "--help") {
      out << kUsage;
      return 0;
    }
    if (argument == "-V" || argument == "--version") {
      // ENCDEC_VERSION must expand to a string literal so that it joins the neighbouring literals.
      out << "encdec-gui " ENCDEC_VERSION "\n";
      return 0;
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> FileArguments(int argc, const char* const* argv,
                                                 std::ostream& warnings) {
  std::vector<std::filesystem::path> files;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument.size() > 1 && argument.front() == '-') {
      warnings << "encdec-gui: ignored the unknown option " << argument << " (see --help)\n";
    } else {
      std::error_code error;
      std::filesystem::path file = std::filesystem::absolute(argument, error);
      // When the path cannot be made absolute, the argument is kept as given rather than dropped.
      files.push_back(error ? std::filesystem::path(argument) : file);
    }
  }
  return files;
}

}  // namespace encdec::app
