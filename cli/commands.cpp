/*
 * Builds encdec's command line with CLI11 and runs it. MakeParser registers each command, whose
 * options write straight into the fields of a Requests and whose -p values pass through
 * PasswordArguments. Run first hands the whole line to an age tool when argv[0] or argv[1] names
 * one. Otherwise it parses, turning every CLI11 error into a UsageError, with "did you mean" hints
 * that EditDistance and Nearest find among the known command and option names. It then dispatches
 * on the one command that was parsed and maps exceptions to exit statuses: UsageError to 2,
 * Cancelled to the signal's status, any other to 1.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <istream>
#include <new>
#include <ostream>
#include <string>

#include "cli/age_command.h"
#include "cli/cipher_command.h"
#include "cli/identify_command.h"
#include "cli/keygen_command.h"
#include "cli/password_arguments.h"
#include "cli/plugin_prompts.h"
#include "cli/request.h"
#include "jobs/batch.h"
#include "jobs/formats.h"
#include "jobs/process.h"

namespace encdec::cli {
namespace {

// ---- Option groups -------------------------------------------------------------

// The ways of giving a password. prefix and what name the options for a second
// password (convert's --to-passphrase...).
// The values of -p reach the parser as placeholders, which `passwords`
// turns back into the values in wiping memory.
void AddPasswordOptions(CLI::App& command, PasswordOptions& options, PasswordArguments& passwords) {
  // Each value is a placeholder that PasswordArguments put into argv, and Take swaps it for the
  // secret itself; repeated -p append to options.texts in command-line order.
  // allow_extra_args(false) stops one -p from taking the words after it, which then stay FILE
  // arguments.
  command
      .add_option_function<std::vector<std::string>>(
          "-p,--password",
          [&options, &passwords](const std::vector<std::string>& values) {
            for (const std::string& value : values) options.texts.push_back(passwords.Take(value));
          },
          "The password; may be repeated where several passwords are tried. Other users can read "
          "it in the process list: prefer the prompt or the options below")
      ->type_name("TEXT")
      ->allow_extra_args(false);
  command.add_flag("--no-password", options.none,
                   "Use no password at all (the empty one: anyone can decrypt the result)");
  command
      .add_option("--password-file", options.files,
                  "Take the password from the first line of FILE (also a pipe or <(...))")
      ->type_name("FILE")
      ->allow_extra_args(false);
  command.add_option("--password-env", options.env, "Take the password from the variable VAR")
      ->type_name("VAR");
  command
      .add_option("--password-fd", options.fd,
                  "Take the password from the first line read from descriptor N")
      ->type_name("N");
}

// One option that may be given again and again, one value each time.
CLI::Option* AddRepeated(CLI::App& command, const std::string& names, std::vector<std::string>& to,
                         const std::string& help, const std::string& type) {
  // allow_extra_args(false) makes "-r A B" give A to the option and leave B as a FILE, so every
  // repeat needs its own flag. The option is returned for further settings, though the callers
  // here ignore it.
  return command.add_option(names, to, help)->type_name(type)->allow_extra_args(false);
}

// when: the condition under which they apply ("With -a age"), or empty.
void AddRecipientOptions(CLI::App& command, AgeOptions& age, const std::string& when) {
  // With an empty `when`, only the first letter is raised, so "encrypt to this recipient…" becomes
  // "Encrypt to this recipient…"; otherwise the text is prefixed, as in "age (-a age, which -r and
  // -R imply): encrypt to…". what[0] needs a non-empty text, which every call here passes.
  const auto help = [&when](const std::string& what) {
    if (when.empty())
      return std::string(1, static_cast<char>(std::toupper(what[0]))) + what.substr(1);
    return when + ": " + what;
  };
  AddRepeated(command, "-r,--recipient", age.recipients,
              help("encrypt to this recipient: an age key (age1..., age1pq1...), an SSH public "
                   "key (ssh-ed25519 or ssh-rsa AAAA...), a tagged key (age1tag1...) or a plugin's "
                   "(age1NAME1...); may be repeated"),
              "RECIPIENT");
  AddRepeated(command, "-R,--recipients-file", age.recipient_files,
              help("encrypt to the recipients in FILE, one per line, of any kind -r takes (a "
                   "GitHub USER.keys list too); may be repeated"),
              "FILE");
  command.add_flag("--armor", age.armor,
                   help("write the ASCII armor (printable text) instead of binary"));
}

// The options of every command that works on files.
void AddFileOptions(CLI::App& command, Request& request, const std::string& verb) {
  command
      .add_option("-o,--output", request.output,
                  "Where the result of a single FILE (or of standard input) goes; - is standard "
                  "output")
      ->type_name("OUT");
  command.add_flag("-q,--quiet", request.quiet, "Show no progress");
  command.add_flag("--recursive", request.recursive,
                   "Walk folders (see the manual page for the files each command takes)");
  command.add_flag("--follow-symlinks", request.follow_links,
                   "Follow symbolic links while walking folders (they are skipped otherwise)");
  command
      .add_option("-j,--jobs", request.jobs,
                  "Work on N files at a time (default: the number of cores)")
      ->type_name("N");
  // An empty type_name keeps the help from printing a type after FILE. The help text is finished
  // with the verb, so each command's line reads "Files … to encrypt", "to decrypt" and so on.
  command
      .add_option("FILE", request.files,
                  "Files (or folders, with --recursive) to " + verb +
                      "; none, or -, means standard input to standard output")
      ->type_name("");
}

// Several passwords, each tried on every file, and the options of a batch
// that must be trusted: decrypt and convert.
void AddTrialOptions(CLI::App& command, Request& request, bool convert) {
  // The list is kept in request.password.list, beside the -p texts and the password files that
  // AddPasswordOptions fills in, so all of them are the passwords tried.
  command
      .add_option("--password-list", request.password.list,
                  "Try each password in FILE (one per line) on every file; -p and "
                  "--password-file may be repeated too")
      ->type_name("FILE");
  command.add_flag("--accept-unverified", request.accept_unverified,
                   "Convert a text too short to judge; with -a RC4 or -a \"Crypto API\", read "
                   "a file even when nothing shows the password right (its result looks random; "
                   "garbage if the password is wrong); the report marks them not verified, their "
                   "sources are kept, and the run exits 3");
  command.add_flag("--dry-run", request.dry_run,
                   "Identify the files and try the passwords, report what would be done, write "
                   "nothing");
  command
      .add_option("--report", request.report,
                  "Write one JSON line per path met to FILE, a new file (never one that exists)")
      ->type_name("FILE");
  // Only convert gets --verify and --remove-source; decrypt stops here.
  if (!convert) return;
  command.add_flag("--verify", request.verify,
                   "Decrypt each age result again from disk and compare (needs -i or the target "
                   "passphrase)");
  command.add_flag("--remove-source", request.remove_source,
                   "Remove each legacy file once its result is shown right and on disk "
                   "(implies --verify); a result not verified keeps its source");
}

// Returns the command it was given, so it can be chained; the callers shown ignore the result.
CLI::App* AddAlgorithmOption(CLI::App& command, Request& request, const std::string& help) {
  command.add_option("-a,--algorithm", request.algorithm, help)->type_name("ITEM");
  return &command;
}

CLI::App* AddEncryptCommand(CLI::App& app, Request& request, PasswordArguments& passwords) {
  CLI::App* command = app.add_subcommand("encrypt", "Encrypt files, standard input or a text");
  AddAlgorithmOption(*command, request,
                     "The algorithm, as \"encdec list\" prints it; case and spaces do not matter");
  AddPasswordOptions(*command, request.password, passwords);
  // The `when` text makes every recipient option's help say it applies only to age, unlike
  // convert's, which always writes age.
  AddRecipientOptions(*command, request.age, "age (-a age, which -r and -R imply)");
  command->add_option("--text", request.text, "Encrypt TEXT and print the result in hexadecimal")
      ->type_name("TEXT");
  AddFileOptions(*command, request, "encrypt");
  return command;
}

CLI::App* AddDecryptCommand(CLI::App& app, Request& request, PasswordArguments& passwords) {
  CLI::App* command = app.add_subcommand("decrypt", "Decrypt files, standard input or a text");
  AddAlgorithmOption(*command, request,
                     "The algorithm; without it, it is taken from the name, or told from the file");
  AddPasswordOptions(*command, request.password, passwords);
  // Identity files and plugins go into request.age, the same struct that encrypt's recipient
  // options fill in, since encrypt and decrypt share one Request.
  AddRepeated(*command, "-i,--identity", request.age.identity_files,
              "Decrypt age files with the secret keys in FILE; may be repeated", "FILE");
  AddRepeated(
      *command, "--plugin", request.age.plugins,
      "Decrypt age files with the default identity of the plugin age-plugin-NAME (age -j; a "
      "hardware key's, say); may be repeated",
      "NAME");
  command
      ->add_option("--max-work-factor", request.age.max_work_factor,
                   "Refuse age files whose passphrase needs a costlier scrypt than work factor N "
                   "(default 22, age's own limit: 4 GiB of memory; 20 keeps within 1 GiB)")
      ->type_name("N");
  command
      ->add_option("--text", request.text,
                   "Decrypt the hexadecimal TEXT that encrypt --text prints")
      ->type_name("TEXT");
  // AddTrialOptions with convert false leaves out --verify and --remove-source.
  AddTrialOptions(*command, request, false);
  AddFileOptions(*command, request, "decrypt");
  return command;
}

// Convert's second password, the one the age result is encrypted to, goes into request.passphrase,
// apart from request.password, which opens the legacy files.
CLI::App* AddConvertCommand(CLI::App& app, Request& request, PasswordArguments& passwords) {
  CLI::App* command = app.add_subcommand(
      "convert", "Turn legacy files into age files in one stream; the legacy files are kept");
  AddAlgorithmOption(*command, request,
                     "The legacy files' algorithm; without it, it is taken from the name, or "
                     "told from the file");
  AddPasswordOptions(*command, request.password, passwords);
  // An empty `when`, because convert always writes age: the help lines are only capitalized.
  AddRecipientOptions(*command, request.age, "");
  command->add_flag("--to-passphrase", request.to_passphrase,
                    "Encrypt to an age passphrase, asked for on the terminal");
  command
      ->add_option("--to-passphrase-file", request.passphrase.files,
                   "Encrypt to the age passphrase on the first line of FILE")
      ->type_name("FILE")
      ->allow_extra_args(false);
  command
      ->add_option("--to-passphrase-env", request.passphrase.env,
                   "Encrypt to the age passphrase in the variable VAR")
      ->type_name("VAR");
  command
      ->add_option("--to-passphrase-fd", request.passphrase.fd,
                   "Encrypt to the age passphrase on the first line read from descriptor N")
      ->type_name("N");
  // Here -i only serves the check of the results, unlike decrypt's -i.
  AddRepeated(*command, "-i,--identity", request.age.identity_files,
              "Decrypt the age results with the secret keys in FILE, to verify them; may be "
              "repeated",
              "FILE");
  AddTrialOptions(*command, request, true);
  AddFileOptions(*command, request, "convert");
  return command;
}

// Identify fills its own IdentifyRequest and gets no AddFileOptions, so it has no -o, -j or -q;
// --password-list is therefore added here.
CLI::App* AddIdentifyCommand(CLI::App& app, IdentifyRequest& request,
                             PasswordArguments& passwords) {
  CLI::App* command = app.add_subcommand(
      "identify", "Tell which algorithm a file was encrypted with, under the password");
  AddPasswordOptions(*command, request.password, passwords);
  command
      ->add_option("--password-list", request.password.list,
                   "Try each password in FILE (one per line); -p may be repeated too")
      ->type_name("FILE");
  command->add_flag("--recursive", request.recursive,
                    "Walk folders and identify every file in them");
  command->add_flag("--follow-symlinks", request.follow_links,
                    "Follow symbolic links while walking folders (they are skipped otherwise)");
  command->add_option("FILE", request.files, "Files (or folders, with --recursive) to identify")
      ->type_name("");
  command->footer(
      "Exit status: 0 when every FILE got exactly one answer, 1 otherwise, 2 a usage error.");
  return command;
}

// Keygen has no FILE argument: -o names where the new key goes and -y which identity to read.
CLI::App* AddKeygenCommand(CLI::App& app, KeygenRequest& request, PasswordArguments& passwords) {
  CLI::App* command = app.add_subcommand(
      "keygen", "Make an age key (an identity), or print an identity's recipients");
  command->add_option("-o,--output", request.output, "Write the new key to FILE (mode 0600)")
      ->type_name("FILE");
  command->add_option("-y", request.identity, "Print the recipients (public keys) of FILE")
      ->type_name("FILE");
  command->add_flag("--pq", request.post_quantum,
                    "Make a post-quantum key (ML-KEM-768 with X25519, age1pq1…), which a quantum "
                    "computer cannot break");
  command->add_flag("--passphrase", request.passphrase,
                    "Protect the new key with a passphrase: write it encrypted to age (armored), "
                    "as \"age-keygen | age -p -a\" does");
  AddPasswordOptions(*command, request.password, passwords);
  command->footer("Exit status: 0 success, 1 an operation failed, 2 a usage error.");
  return command;
}

// ---- Running ---------------------------------------------------------------------

// The edits (a character added, removed, changed, or two swapped) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Restricted Damerau-Levenshtein: d[i][j] is the number of edits between the first i characters
  // of a and the first j of b. Row 0 and column 0 cost one insertion each. The transposition step
  // counts a swap of two neighbours as one edit: for "ecnrypt" against "encrypt", d[3][3] becomes
  // d[1][1] + 1 = 1, and the matching tail keeps it at 1.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The name a typo most likely meant: at most two edits away, and fewer
// than half its length.
std::string Nearest(std::string_view typed, const std::vector<std::string>& names) {
  std::string best;
  // Starting at 3 accepts only distances 0 to 2, and the strict < keeps the first name in `names`
  // among equally near ones. The second test rejects short names: for "age", a distance of 1
  // passes (2 < 3) but 2 fails (4 < 3). With no match, the result stays empty.
  std::size_t best_distance = 3;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < best_distance && 2 * distance < name.size()) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

// What to say when the command line names no command encdec has.
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  // An empty filter makes get_subcommands list every registered command, not only the parsed ones.
  // The age tools are added to the names because Run takes them before parsing.
  std::string commands;
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    commands += (commands.empty() ? "" : ", ") + command->get_name();
    names.push_back(command->get_name());
  }
  for (const char* tool : {"age", "age-keygen", "age-inspect"}) {
    commands += std::string(", ") + tool;
    names.push_back(tool);
  }
  // The first word that is neither empty nor an option is taken as the mistyped command, so
  // "encdec decrpyt f" suggests "decrypt" (one swap). -d, -e and their long forms are age's flags;
  // only the decrypt ones contain a 'd', which picks the command suggested. With no such word, the
  // message just lists the commands.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-d" || argument == "--decrypt" || argument == "-e" ||
        argument == "--encrypt") {
      const bool decrypt = argument.find('d') != std::string_view::npos;
      return std::string("encdec takes a command first: use \"encdec ") +
             (decrypt ? "decrypt" : "encrypt") + " …\", or \"encdec age " + std::string(argument) +
             " …\" for age's own command line";
    }
    // An empty one may be a password wiped there.
    if (argument.empty() || argument.starts_with("-")) continue;
    const std::string meant = Nearest(argument, names);
    return "unknown command \"" + std::string(argument) + "\"" +
           (meant.empty() ? "" : " (did you mean \"" + meant + "\"?)") + "; the commands are " +
           commands;
  }
  return "give a command: " + commands;
}

// The options of the command given, for a mistyped one.
std::string UnknownOptions(CLI::App& app, const std::string& message) {
  // get_subcommands() here returns only the commands that were parsed; with none, the top level's
  // own options are used. get_lnames gives long names without their dashes, hence the "--".
  std::vector<std::string> names;
  const std::vector<CLI::App*> given = app.get_subcommands();
  for (const CLI::App* command : given.empty() ? std::vector<CLI::App*>{&app} : given) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  std::string said = message;
  // The words after the first ": " are taken to be the unexpected arguments, split on spaces;
  // without a ": ", the message stands unchanged.
  std::size_t start = message.find(": ");
  if (start == std::string::npos) return said;
  std::string_view rest = std::string_view(message).substr(start + 2);
  while (!rest.empty()) {
    // When no space is left, npos is capped at the size, so the last word is taken whole, and
    // remove_prefix is capped so that it never runs past the end.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!word.starts_with("--")) continue;
    // Any "=value" is cut off before matching, so "--reciepient=KEY" is compared as "--reciepient"
    // and draws "did you mean --recipient?" (one deletion). One hint is added per matching word;
    // single-dash words get none.
    const std::string meant = Nearest(word.substr(0, word.find('=')), names);
    if (!meant.empty()) said += "; did you mean " + meant + "?";
  }
  return said;
}

// Parses the command line; false when it asked for --help or --version, which
// are then answered.
bool Parse(CLI::App& app, PasswordArguments& passwords, int argc, char** argv, Console& console) {
  // CLI11 throws CLI::Success for --help and --version; app.exit prints their text to the
  // console's streams. A RequiredError with no command parsed means require_subcommand(1) was
  // unmet. An ExtrasError with no command parsed most likely holds a mistyped command name,
  // otherwise unknown options of the command given. Any other parse error keeps CLI11's message;
  // each becomes a UsageError, so Run exits 2.
  try {
    ParseCommandLine(app, passwords, argc, argv);
    return true;
  } catch (const CLI::Success& e) {
    app.exit(e, console.out, console.err);
    return false;
  } catch (const OptionAsPassword& e) {
    throw UsageError(e.what());
  } catch (const CLI::ParseError& e) {
    const bool no_command = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
    if (no_command && app.get_subcommands().empty()) {
      throw UsageError(UnknownCommand(app, argc, argv));
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      if (app.get_subcommands().empty()) throw UsageError(UnknownCommand(app, argc, argv));
      throw UsageError(UnknownOptions(app, e.what()));
    }
    throw UsageError(e.what());
  }
}

// `encdec help [COMMAND]`: the same text as --help.
int PrintHelp(CLI::App& app, const std::string& topic, Console& console) {
  // Topics are matched exactly against every registered command. An age tool's name runs that tool
  // with -h, so its help and exit status are the tool's own. Any other topic is a usage error.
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
  if (AgeTool tool{}; AgeToolNamed(topic, tool)) return RunAgeTool(tool, {"-h"}, console);
  throw UsageError("there is no command \"" + topic + "\"");
}

}  // namespace

// Every option binds by reference into `requests` and `passwords`, which must outlive the returned
// parser. encrypt, decrypt and convert all fill the same requests.cipher; Run tells them apart
// afterwards by which one was parsed.
std::unique_ptr<CLI::App> MakeParser(Requests& requests, PasswordArguments& passwords) {
  auto app = std::make_unique<CLI::App>("Encrypts and decrypts texts and files with a password.",
                                        "encdec");
  app->set_version_flag("-V,--version", "encdec " ENCDEC_VERSION);
  // One command is required. When none is given, the parse throws RequiredError, which Parse turns
  // into UnknownCommand's message.
  app->require_subcommand(1);
  app->footer("Encrypting FILE writes FILE followed by the algorithm's name and \"" +
              std::string(kEncryptedEnding) +
              "\"\n"
              "(FILE.age with -a age); decrypting FILE writes FILE followed by \"" +
              std::string(kDecryptedEnding) +
              "\"\n"
              "(for FILE.age, FILE). Without -a, decrypt takes the algorithm from such a name,\n"
              "or tells it from the file. Without a password option, the password is asked for\n"
              "on the terminal.\n"
              "Exit status: 0 success, 1 an operation failed, 2 a usage error.\n\n"
              "age's own command lines, flag for flag, with age's messages and exit status:\n"
              "  encdec age [FLAGS] [INPUT]       as age (\"encdec age -h\")\n"
              "  encdec age-keygen [FLAGS]        as age-keygen\n"
              "  encdec age-inspect [--json] [INPUT]  as age-inspect\n"
              "encdec started as age, age-keygen or age-inspect (a link) is that command.");
  // "list" takes no options, so its parsed() state is all that Run needs from it.
  app->add_subcommand("list", "Print the algorithms, one per line");
  AddEncryptCommand(*app, requests.cipher, passwords);
  AddDecryptCommand(*app, requests.cipher, passwords);
  AddConvertCommand(*app, requests.cipher, passwords);
  AddIdentifyCommand(*app, requests.identify, passwords);
  AddKeygenCommand(*app, requests.keygen, passwords);
  CLI::App* help = app->add_subcommand("help", "Print the help of encdec or of a COMMAND");
  help->add_option("COMMAND", requests.help_topic, "The command to explain")->type_name("");
  return app;
}

void ParseCommandLine(CLI::App& parser, PasswordArguments& passwords, int argc, char** argv) {
  // Prepare swaps each -p value in argv for a placeholder before CLI11 sees the arguments; the
  // option callback of AddPasswordOptions swaps it back.
  parser.parse(passwords.Prepare(parser, argc, argv));
}

int Run(int argc, char** argv, Console& console) {
  // Started as age, age-keygen or age-inspect (a link), or as "encdec age …":
  // that tool, with its own command line.
  AgeTool tool{};
  // argc > 0 guards an empty argv. A link named age, age-keygen or age-inspect passes every
  // argument after argv[0] to that tool.
  if (argc > 0 && AgeToolNamed(argv[0], tool)) {
    return RunAgeTool(tool, std::vector<std::string>(argv + 1, argv + argc), console);
  }
  // argv[1] picks a tool only as a bare word without '/'; the tool then gets the arguments after
  // it.
  if (argc > 1 && AgeToolNamed(argv[1], tool) &&
      std::string_view(argv[1]).find('/') == std::string_view::npos) {
    return RunAgeTool(tool, std::vector<std::string>(argv + 2, argv + argc), console);
  }
  Requests requests;
  PasswordArguments passwords;
  // Declared after `requests` and `passwords`, the parser is destroyed before the objects its
  // options point into.
  const std::unique_ptr<CLI::App> app = MakeParser(requests, passwords);
  Request& request = requests.cipher;
  int status = kExitSuccess;
  const TerminalPlugins plugins(console);
  try {
    if (Parse(*app, passwords, argc, argv, console)) {
      // require_subcommand(1) means exactly one branch applies. The last one covers encrypt,
      // decrypt and convert; convert gets Direction::kDecrypt with request.convert set.
      if (app->get_subcommand("list")->parsed()) {
        // list prints only to standard output, so a closed one fails before any work.
        if (console.out_closed)
          throw Failure("standard output is closed: there is nowhere to print");
        for (const Algorithm& a : Formats()) console.out << a.item << '\n';
      } else if (app->get_subcommand("identify")->parsed()) {
        status = RunIdentifyCommand(requests.identify, console);
      } else if (app->get_subcommand("keygen")->parsed()) {
        status = RunKeygenCommand(requests.keygen, console);
      } else if (app->get_subcommand("help")->parsed()) {
        status = PrintHelp(*app, requests.help_topic, console);
      } else {
        request.direction =
            app->get_subcommand("encrypt")->parsed() ? Direction::kEncrypt : Direction::kDecrypt;
        request.convert = app->get_subcommand("convert")->parsed();
        status = RunCipherCommand(request, console);
      }
    }
    // Directly on the buffer, so that a failing write reports the system's reason.
    console.out.rdbuf()->pubsync();
    // The check also catches write errors from anywhere in the command, such as list's output. It
    // is thrown inside the try, so the handlers below report it.
    if (!console.out) throw FileAccessError("Cannot write standard output");
  } catch (const UsageError& e) {
    ReportError(console, e.what());
    console.err << "Run \"encdec --help\" for usage.\n";
    return kExitUsage;
  } catch (const Cancelled&) {
    return InterruptedStatus(StopSignal());
  } catch (const std::exception& e) {
    // Describing the failure builds a string and may itself run out of memory, hence the inner
    // try.
    try {
      ReportError(console, DescribeFailure(e, Direction::kEncrypt));
    } catch (const std::bad_alloc&) {
      // Too little memory even for the message: said without building one.
      console.err << "not enough memory (free some, or raise the limit that ulimit -v sets)\n"
                  << std::flush;
    }
    return kExitFailure;
  }
  return status;
}

}  // namespace encdec::cli
