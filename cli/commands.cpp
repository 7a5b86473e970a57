#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <istream>
#include <ostream>
#include <string>

#include "cipher/error.h"
#include "ciphers/registry.h"
#include "cli/cipher_command.h"
#include "cli/identify_command.h"
#include "cli/request.h"
#include "io/interrupt.h"
#include "jobs/batch.h"

namespace encdec::cli {
namespace {

// ---- Command line ------------------------------------------------------------

// The ways of giving a password, shared by every command that takes one.
void AddPasswordOptions(CLI::App& command, PasswordOptions& options) {
  command
      .add_option("-p,--password", options.text,
                  "The password; -p '' is none. Other users can read it in the process list: "
                  "prefer the prompt or the options below")
      ->type_name("TEXT");
  command
      .add_option("--password-file", options.file,
                  "Take the password from the first line of FILE (also a pipe or <(...))")
      ->type_name("FILE");
  command.add_option("--password-env", options.env, "Take the password from the variable VAR")
      ->type_name("VAR");
  command
      .add_option("--password-fd", options.fd,
                  "Take the password from the first line read from descriptor N")
      ->type_name("N");
}

CLI::App* AddCipherCommand(CLI::App& app, const std::string& name, const std::string& summary,
                           Request& request) {
  CLI::App* command = app.add_subcommand(name, summary);
  command
      ->add_option("-a,--algorithm", request.algorithm,
                   "The algorithm, as \"encdec list\" prints it; case and spaces do not matter")
      ->type_name("ITEM");
  AddPasswordOptions(*command, request.password);
  command
      ->add_option("-o,--output", request.output,
                   "Where the result of a single FILE (or of standard input) goes; - is standard "
                   "output")
      ->type_name("OUT");
  command
      ->add_option("--text", request.text,
                   name == "encrypt" ? "Encrypt TEXT and print the result in hexadecimal"
                                     : "Decrypt the hexadecimal TEXT that encrypt --text prints")
      ->type_name("TEXT");
  command->add_flag("-q,--quiet", request.quiet, "Show no progress");
  command->add_flag("--recursive", request.recursive,
                    name == "encrypt"
                        ? "Walk folders: every file but the results of encdec"
                        : "Walk folders: the files whose names carry an algorithm (with -a, all)");
  command->add_flag("--follow-symlinks", request.follow_links,
                    "Follow symbolic links while walking folders (they are skipped otherwise)");
  command
      ->add_option("-j,--jobs", request.jobs,
                   "Work on N files at a time (default: the number of cores)")
      ->type_name("N");
  command
      ->add_option("FILE", request.files,
                   "Files to " + name +
                       " in turn; none, or -, means standard input to standard "
                       "output")
      ->type_name("FILE");
  return command;
}

// Parses the command line; false when it asked for --help or --version, which
// are then answered.
bool Parse(CLI::App& app, int argc, const char* const* argv, Console& console) {
  try {
    app.parse(argc, argv);
    return true;
  } catch (const CLI::Success& e) {
    app.exit(e, console.out, console.err);
    return false;
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
}

// `encdec help [COMMAND]`: the same text as --help.
int PrintHelp(CLI::App& app, const std::string& topic, Console& console) {
  if (topic.empty()) {
    console.out << app.help();
    return kExitSuccess;
  }
  for (CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == topic) {
      console.out << command->help();
      return kExitSuccess;
    }
  }
  throw UsageError("there is no command \"" + topic + "\"");
}

}  // namespace

int Run(int argc, const char* const* argv, Console& console) {
  CLI::App app{"Encrypts and decrypts texts and files with a password.", "encdec"};
  app.set_version_flag("-V,--version", "encdec " ENCDEC_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Encrypting FILE writes FILE followed by the algorithm's name and \".ENCRYPTED\";\n"
      "decrypting FILE writes FILE followed by \".DECRYPTED\". Without -a, decrypt takes\n"
      "the algorithm from such a name. Without a password option, the password is\n"
      "asked for on the terminal.\n"
      "Exit status: 0 success, 1 an operation failed, 2 a usage error.");
  CLI::App* list = app.add_subcommand("list", "Print the algorithms, one per line");
  IdentifyRequest identify_request;
  CLI::App* identify = app.add_subcommand(
      "identify", "Tell which algorithm a file was encrypted with, under the password");
  AddPasswordOptions(*identify, identify_request.password);
  identify->add_option("FILE", identify_request.files, "Files to identify")->type_name("FILE");
  CLI::App* help = app.add_subcommand("help", "Print the help of encdec or of a COMMAND");
  std::string help_topic;
  help->add_option("COMMAND", help_topic, "The command to explain")->type_name("COMMAND");
  Request request;
  CLI::App* encrypt =
      AddCipherCommand(app, "encrypt", "Encrypt files, standard input or a text", request);
  AddCipherCommand(app, "decrypt", "Decrypt files, standard input or a text", request);

  int status = kExitSuccess;
  try {
    if (Parse(app, argc, argv, console)) {
      if (list->parsed()) {
        for (const Algorithm& a : Algorithms()) console.out << a.item << '\n';
      } else if (identify->parsed()) {
        status = RunIdentifyCommand(identify_request, console);
      } else if (help->parsed()) {
        status = PrintHelp(app, help_topic, console);
      } else {
        request.direction = encrypt->parsed() ? Direction::kEncrypt : Direction::kDecrypt;
        status = RunCipherCommand(request, console);
      }
    }
    // Directly on the buffer, so that a failing write reports the system's reason.
    console.out.rdbuf()->pubsync();
    if (!console.out) throw FileAccessError("Cannot write standard output");
  } catch (const UsageError& e) {
    ReportError(console, e.what());
    console.err << "Run \"encdec --help\" for usage.\n";
    return kExitUsage;
  } catch (const Cancelled&) {
    return InterruptedStatus(InterruptSignal());
  } catch (const std::exception& e) {
    ReportError(console, DescribeFailure(e, Direction::kEncrypt));
    return kExitFailure;
  }
  return status;
}

}  // namespace encdec::cli
