#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/file_ops.h"
#include "ciphers/registry.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/standard_streams.h"

namespace encdec::cli {
namespace {

namespace fs = std::filesystem;

// Work shorter than this is over before a progress bar would be any help.
constexpr std::uint64_t kProgressMinimum = std::uint64_t{1} << 20;
constexpr std::string_view kEncryptedEnding = ".ENCRYPTED";
constexpr std::string_view kDecryptedEnding = ".DECRYPTED";
constexpr std::string_view kStandardStreams = "-";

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

// One source and where its result goes.
struct Job {
  std::string source;  // kStandardStreams: standard input to standard output
  fs::path dest;
  const Algorithm* algorithm = nullptr;
};

// ---- Algorithms ----------------------------------------------------------

// The form in which item texts are compared: no spaces, lower case.
std::string ItemKey(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

std::string ItemList() {
  std::string list;
  for (const Algorithm& a : Algorithms()) {
    if (!list.empty()) list += ", ";
    list += a.item;
  }
  return list;
}

const Algorithm& MatchAlgorithm(std::string_view typed) {
  const std::string key = ItemKey(typed);
  for (const Algorithm& a : Algorithms()) {
    if (ItemKey(a.item) == key) return a;
  }
  throw UsageError("unknown algorithm \"" + std::string(typed) + "\"; the algorithms are " +
                   ItemList());
}

// The algorithm whose item text and ".ENCRYPTED" end the file name.
const Algorithm& AlgorithmFromName(const std::string& file) {
  for (const Algorithm& a : Algorithms()) {
    const std::string ending = std::string(a.item) + std::string(kEncryptedEnding);
    if (file.ends_with(ending)) return a;
  }
  throw UsageError("cannot tell the algorithm of \"" + file + "\": its name does not end in " +
                   "an algorithm's name and \"" + std::string(kEncryptedEnding) +
                   "\"; give it with -a ITEM");
}

void RequireAvailable(const Algorithm& algorithm) {
  if (algorithm.create == nullptr) {
    throw Failure("the algorithm \"" + std::string(algorithm.item) +
                  "\" is not available in this build");
  }
}

// ---- Hexadecimal form of encrypted text ------------------------------------

std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

Bytes FromHex(std::string_view hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  if (bytes.size() * 2 != hex.size()) {
    throw UsageError("decrypt --text takes the hexadecimal text that encrypt --text prints");
  }
  return bytes;
}

// ---- Password ----------------------------------------------------------------

std::string FirstLine(const std::string& file) {
  const Bytes content = SourceFile(file).ReadAll();
  std::string line(content.begin(), std::find(content.begin(), content.end(), '\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string AskPassword(Direction direction, Console& console) {
  if (!console.in_is_terminal || !console.read_secret) {
    throw UsageError(
        "no password: give -p TEXT or --password-file FILE (standard input is not a terminal "
        "to ask on)");
  }
  std::optional<std::string> password = console.read_secret("Password: ");
  if (!password) throw UsageError("no password given");
  // A mistyped password that cannot be seen would make the encrypted data unreadable.
  if (direction == Direction::kEncrypt) {
    const std::optional<std::string> again = console.read_secret("Password again: ");
    if (again != password) throw Failure("the passwords do not match");
  }
  return *password;
}

std::u16string ObtainPassword(const Request& request, Console& console) {
  const std::string typed = request.password        ? *request.password
                            : request.password_file ? FirstLine(*request.password_file)
                                                    : AskPassword(request.direction, console);
  std::u16string password;
  try {
    password = Utf8ToUtf16(typed);
  } catch (const Error&) {
    throw Failure("the password is not valid UTF-8");
  }
  ToAnsi(password, "password");  // refuses, before any work, what the ciphers would refuse
  return password;
}

// ---- Carrying out ------------------------------------------------------------

std::string Describe(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "not enough memory";
  return e.what();
}

void ReportError(Console& console, const std::string& message) {
  console.err << "encdec: " << message << '\n' << std::flush;
}

const char* Verb(Direction direction) {
  return direction == Direction::kEncrypt ? "Encrypting" : "Decrypting";
}

std::vector<Job> PlanJobs(const Request& request, const Algorithm* chosen) {
  std::vector<std::string> sources = request.files;
  if (sources.empty()) sources.emplace_back(kStandardStreams);
  if (std::count(sources.begin(), sources.end(), kStandardStreams) > 1) {
    throw UsageError("standard input (-) can be read only once");
  }
  if (request.output) {
    if (sources.size() > 1) throw UsageError("-o names the output of a single FILE");
    if (sources.front() == kStandardStreams) {
      throw UsageError("-o names the output of a FILE; standard input goes to standard output");
    }
    if (request.output->empty() || *request.output == kStandardStreams) {
      throw UsageError("-o takes a file name");
    }
  }
  std::vector<Job> jobs;
  for (const std::string& source : sources) {
    Job job{source, {}, chosen};
    const bool is_stream = source == kStandardStreams;
    if (job.algorithm == nullptr) {
      if (is_stream) throw UsageError("decrypting standard input needs -a ITEM");
      job.algorithm = &AlgorithmFromName(source);
    }
    if (!is_stream) {
      const std::string ending =
          request.direction == Direction::kEncrypt
              ? std::string(job.algorithm->item) + std::string(kEncryptedEnding)
              : std::string(kDecryptedEnding);
      job.dest = request.output ? fs::path(*request.output) : fs::path(source + ending);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void RunJob(const Job& job, Direction direction, const std::u16string& password, bool quiet,
            Console& console) {
  ThrowIfInterrupted();
  RequireAvailable(*job.algorithm);
  const std::unique_ptr<Cipher> cipher = job.algorithm->create();
  std::optional<ProgressBar> bar;
  // Installed for all work, with or without a bar: a stop signal is noticed
  // between two pieces and the work is abandoned with nothing written.
  cipher->SetProgressHandler([&bar](std::int32_t percent) {
    ThrowIfInterrupted();
    if (bar) bar->Show(percent);
  });
  auto show_progress_for = [&](std::uint64_t size, const std::string& what) {
    if (quiet || !console.err_is_terminal || size <= kProgressMinimum) return;
    bar.emplace(console.err, std::string(Verb(direction)) + " " + what);
  };

  if (job.source == kStandardStreams) {
    TransformStandardStreams(
        *cipher, direction, password, *console.in.rdbuf(), console.in_size, *console.out.rdbuf(),
        [&](std::uint64_t size) { show_progress_for(size, "standard input"); });
    return;
  }
  std::error_code ignored;
  const std::uintmax_t size = fs::file_size(job.source, ignored);
  show_progress_for(ignored ? 0 : size, fs::path(job.source).filename().string());
  if (direction == Direction::kEncrypt) {
    cipher->EncryptFile(job.source, job.dest, password);
  } else {
    cipher->DecryptFile(job.source, job.dest, password);
  }
}

// Runs every job in turn; a failing one is reported and the others still run.
// A stop signal ends them all, after the running one has cleaned up.
int RunJobs(const std::vector<Job>& jobs, const Request& request, const std::u16string& password,
            Console& console) {
  const InterruptGuard interrupt_guard;
  int status = kExitSuccess;
  for (const Job& job : jobs) {
    try {
      RunJob(job, request.direction, password, request.quiet, console);
      ThrowIfInterrupted();
    } catch (const Cancelled&) {
      return InterruptedStatus(InterruptSignal());
    } catch (const std::exception& e) {
      const std::string where = job.source == kStandardStreams ? "" : job.source + ": ";
      ReportError(console, where + Describe(e));
      status = kExitFailure;
    }
  }
  return status;
}

int RunText(const Request& request, const Algorithm& algorithm, const Bytes& encrypted,
            const std::u16string& password, Console& console) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
  if (request.direction == Direction::kEncrypt) {
    const std::u16string result = cipher->EncryptString(Utf8ToUtf16(*request.text), password);
    console.out << ToHex(ToAnsi(result)) << '\n';
  } else {
    const std::u16string result = cipher->DecryptString(FromAnsi(encrypted), password);
    console.out << Utf16ToUtf8(result) << '\n';
  }
  return kExitSuccess;
}

int RunCipherCommand(const Request& request, Console& console) {
  const Algorithm* chosen = request.algorithm ? &MatchAlgorithm(*request.algorithm) : nullptr;
  if (chosen == nullptr && request.direction == Direction::kEncrypt) {
    throw UsageError("encrypt needs -a ITEM (see \"encdec list\")");
  }
  std::vector<Job> jobs;
  Bytes encrypted_text;
  if (request.text) {
    if (!request.files.empty() || request.output) {
      throw UsageError("--text takes neither FILE nor -o");
    }
    if (chosen == nullptr) throw UsageError("decrypt --text needs -a ITEM");
    if (request.direction == Direction::kDecrypt) encrypted_text = FromHex(*request.text);
  } else {
    jobs = PlanJobs(request, chosen);
  }
  if (chosen != nullptr) RequireAvailable(*chosen);

  const std::u16string password = ObtainPassword(request, console);
  if (request.text) return RunText(request, *chosen, encrypted_text, password, console);
  return RunJobs(jobs, request, password, console);
}

// ---- Command line ------------------------------------------------------------

CLI::App* AddCipherCommand(CLI::App& app, const std::string& name, const std::string& summary,
                           Request& request) {
  CLI::App* command = app.add_subcommand(name, summary);
  command
      ->add_option("-a,--algorithm", request.algorithm,
                   "The algorithm, as \"encdec list\" prints it; case and spaces do not matter")
      ->type_name("ITEM");
  CLI::Option* password =
      command->add_option("-p,--password", request.password, "The password; -p '' is none")
          ->type_name("TEXT");
  command
      ->add_option("--password-file", request.password_file,
                   "Take the password from the first line of FILE")
      ->type_name("FILE")
      ->excludes(password);
  command->add_option("-o,--output", request.output, "Where the result of a single FILE goes")
      ->type_name("OUT");
  command
      ->add_option("--text", request.text,
                   name == "encrypt" ? "Encrypt TEXT and print the result in hexadecimal"
                                     : "Decrypt the hexadecimal TEXT that encrypt --text prints")
      ->type_name("TEXT");
  command->add_flag("-q,--quiet", request.quiet, "Show no progress bar");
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

}  // namespace

int Run(int argc, const char* const* argv, Console& console) {
  CLI::App app{"Encrypts and decrypts texts and files with a password.", "encdec"};
  app.set_version_flag("--version", "encdec " ENCDEC_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Encrypting FILE writes FILE followed by the algorithm's name and \".ENCRYPTED\";\n"
      "decrypting FILE writes FILE followed by \".DECRYPTED\". Without -a, decrypt takes\n"
      "the algorithm from such a name. Without -p or --password-file, the password is\n"
      "asked for on the terminal.\n"
      "Exit status: 0 success, 1 an operation failed, 2 a usage error.");
  CLI::App* list = app.add_subcommand("list", "Print the algorithms, one per line");
  Request request;
  CLI::App* encrypt =
      AddCipherCommand(app, "encrypt", "Encrypt files, standard input or a text", request);
  AddCipherCommand(app, "decrypt", "Decrypt files, standard input or a text", request);

  int status = kExitSuccess;
  try {
    if (Parse(app, argc, argv, console)) {
      if (list->parsed()) {
        for (const Algorithm& a : Algorithms()) console.out << a.item << '\n';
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
    ReportError(console, Describe(e));
    return kExitFailure;
  }
  return status;
}

}  // namespace encdec::cli
