/*
 * Implements age-keygen: RunAgeKeygen hands RunKeygen to RunAsAgeTool, which turns thrown
 * AgeToolError and flag errors into age's messages and exit statuses. RunKeygen parses the flags
 * and treats an empty or "-" OUTPUT as standard output. It then either converts an identity file
 * to recipients (Convert, for -y) or makes a new key pair (Generate). Both refuse an existing
 * OUTPUT before writing anything, and both write through Write, which goes to WriteSecretKeyFile
 * for a file and to the console otherwise.
 */
#include "cli/age_keygen_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "cli/age_messages.h"
#include "cli/go_flags.h"
#include "jobs/age_keys.h"
#include "jobs/age_settings.h"
#include "jobs/age_tool.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

const std::string kTool = "age-keygen";

// The bool marks flags that take a value; "o" and "output" name the same flag.
const GoFlag kFlags[] = {
    {{"o", "output"}, true},
    {{"y"}, false},
    {{"pq"}, false},
    {{"version"}, false},
};

const char* const kUsage = R"(Usage:
    age-keygen [-pq] [-o OUTPUT]
    age-keygen -y [-o OUTPUT] [INPUT]

Options:
    -pq                       Generate a post-quantum hybrid ML-KEM-768 + X25519 key pair.
    -o, --output OUTPUT       Write the result to the file at path OUTPUT.
    -y                        Convert an identity file to a recipients file.
    --version                 Print the version and exit.

age-keygen generates a new native X25519 key pair (with -pq, a post-quantum
hybrid one), and outputs it to standard output or to the OUTPUT file.

If the output is not going to a terminal, the public key is printed to
standard error. If OUTPUT already exists, it is not overwritten.

In -y mode, age-keygen reads an identity file from INPUT or from standard
input and writes the corresponding recipient(s) to OUTPUT or to standard
output, one per line, with no comments.

This is encdec's age-keygen: "encdec age-keygen", or encdec started as
"age-keygen".

Examples:

    $ age-keygen
    # created: 2021-01-02T15:30:45+01:00
    # public key: age1lvyvwawkr0mcnnnncaghunadrqkmuf9e6507x9y920xxpp866cnql7dp2z
    AGE-SECRET-KEY-1N9JEPW6DWJ0ZQUDX63F5A03GX8QUW7PXDE39N8UYF82VZ9PC8UFS3M7XA9

    $ age-keygen -o key.txt
    Public key: age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p

    $ age-keygen -y key.txt
    age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p
)";

// Built piece by piece: g++ 12 warns falsely of "\"" + a string (-Wrestrict).
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted += ShownMessage(text);
  quoted += '"';
  return quoted;
}

// age-keygen never replaces a file: the key in it may be the only one.
void CheckOutputIsNew(const std::string& output) {
  // The error_code overload does not throw. Any result but not_found, including a failed query,
  // counts as an existing file. symlink_status also counts a dangling link as existing.
  std::error_code error;
  if (std::filesystem::symlink_status(output, error).type() !=
      std::filesystem::file_type::not_found) {
    throw AgeToolError("failed to open output file " + Quoted(output) + ": file exists");
  }
}

SecretBytes AsSecret(const std::string& text) {
  return SecretBytes(text.begin(), text.end());
}

// A closed standard output is an error rather than a silent loss of the key or recipients.
void Write(Console& console, const std::optional<std::string>& output, const SecretBytes& text) {
  if (output) {
    WriteSecretKeyFile(*output, text);
    return;
  }
  if (console.out_closed) throw AgeToolError("standard output is closed: give -o OUTPUT");
  console.out.write(reinterpret_cast<const char*>(text.data()),
                    static_cast<std::streamsize>(text.size()));
}

// Reads every byte up to end of input into secret storage, since the text holds identities.
SecretBytes ReadStandardInput(Console& console) {
  SecretBytes text;
  char c;
  while (console.in.get(c)) text.push_back(static_cast<std::uint8_t>(c));
  return text;
}

// -y: age's own identities' recipients. An SSH key's recipient is its .pub
// file, and a plugin's is the plugin's to print, as age-keygen says.
int Convert(const std::optional<std::string>& input, const std::optional<std::string>& output,
            Console& console) {
  std::vector<age::IdentityPtr> identities;
  // Errors from either source are reported under one "failed to parse input" prefix in age's
  // wording.
  try {
    identities = input ? ReadIdentityFile(*input)
                       : IdentitiesFromText(ReadStandardInput(console), "standard input");
  } catch (const Error& e) {
    throw AgeToolError("failed to parse input: " + AgeWording(e.Message()));
  }
  std::string recipients;
  for (const age::IdentityPtr& identity : identities) {
    const std::string recipient = identity->RecipientText();
    // The recipients are all collected before anything is written, so one non-age identity means
    // no output at all.
    if (!recipient.starts_with("age1")) {
      throw AgeToolError(
          "failed to parse input: age-keygen -y reads age's own identities (AGE-SECRET-KEY-…)",
          {"the recipient of an SSH key is its .pub file; a plugin prints its own recipients"});
    }
    recipients += recipient + "\n";
  }
  // The existence check comes after parsing, so a parse error is reported first.
  if (output) CheckOutputIsNew(*output);
  Write(console, output, AsSecret(recipients));
  return kExitSuccess;
}

// The key is others' too when it goes into a file they can read.
bool OthersCanRead(const std::optional<std::string>& output) {
  // Returns false with -o. Otherwise only a regular file on standard output with the others-read
  // bit (0004) set counts; a terminal or a pipe does not.
  if (output) return false;
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0004) != 0;
}

int Generate(bool post_quantum, const std::optional<std::string>& output, Console& console) {
  // Checked before the key is made, so a refused OUTPUT produces no key.
  if (output) CheckOutputIsNew(*output);
  if (OthersCanRead(output)) {
    PrintAgeWarning(console, kTool, "writing secret key to a world-readable file");
  }
  const NewAgeKey key = GenerateAgeKey(post_quantum);
  Write(console, output, key.identity_file);
  // The public key goes to standard error whenever the identity does not go to a terminal, so the
  // user still sees it.
  if (output || !console.out_is_terminal) {
    console.err << "Public key: " << key.recipient << '\n' << std::flush;
  }
  return kExitSuccess;
}

int RunKeygen(const std::vector<std::string>& args, Console& console) {
  const GoFlagsParsed parsed = ParseGoFlags(kFlags, args);
  if (parsed.On("version")) {
    console.out << ENCDEC_VERSION << '\n';
    return kExitSuccess;
  }
  std::optional<std::string> output;
  // When -o is given more than once, the last one wins.
  if (parsed.Has("o")) output = parsed.All("o").back();
  if (output && (output->empty() || *output == "-")) output.reset();
  if (parsed.On("y")) {
    if (parsed.On("pq")) throw AgeToolError("-pq can't be used with -y");
    if (parsed.arguments.size() > 1) throw AgeToolError("too many arguments");
    std::optional<std::string> input;
    // With no argument, or with "-", the identities are read from standard input.
    if (!parsed.arguments.empty() && parsed.arguments[0] != "-") input = parsed.arguments[0];
    return Convert(input, output, console);
  }
  // Generation takes no positional arguments.
  if (!parsed.arguments.empty()) throw AgeToolError("too many arguments");
  return Generate(parsed.On("pq"), output, console);
}

}  // namespace

int RunAgeKeygen(const std::vector<std::string>& args, Console& console) {
  return RunAsAgeTool(console, kTool, kUsage,
                      [&args, &console] { return RunKeygen(args, console); });
}

}  // namespace encdec::cli
