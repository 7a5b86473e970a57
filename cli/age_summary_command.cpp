/*
 * Implements the age-inspect command: it reads an age file from a named path or from standard
 * input and prints its recipient types, post-quantum status, armor and size breakdown, as text or
 * as JSON. RunAgeInspect hands RunInspect to RunAsAgeTool, so an AgeToolError thrown while
 * checking arguments or opening the file becomes an age-style message and exit status. RunInspect
 * gets AgeFileFacts from InspectAgeFile and passes them to PrintJson or PrintText. The text output
 * calls the input "The input" when it is standard input and uses the path otherwise.
 */
#include "cli/age_summary_command.h"

#include <cstdio>
#include <fstream>
#include <ostream>

#include "cli/age_messages.h"
#include "cli/go_flags.h"
#include "jobs/age_summary.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

const std::string kTool = "age-inspect";

const GoFlag kFlags[] = {
    {{"json"}, false},
    {{"version"}, false},
};

const char* const kUsage = R"(Usage:
    age-inspect [--json] [INPUT]

Options:
    --json                    Output machine-readable JSON instead of human-readable text.
    --version                 Print the version and exit.

age-inspect reads an age encrypted file from INPUT (or standard input) and
displays metadata about it without decrypting: the recipient types, whether
it uses post-quantum encryption, whether it is armored, and a size breakdown
of the file components.

This is encdec's age-inspect: "encdec age-inspect", or encdec started as
"age-inspect".
)";

// A JSON string: the stanza types are printable ASCII, as the header allows.
std::string JsonString(const std::string& text) {
  // Only the quote and the backslash are escaped, so a type a"b is written as "a\"b".
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void PrintJson(const AgeFileFacts& facts, std::ostream& out) {
  out << "{\n    \"version\": " << JsonString(facts.version) << ",\n"
      << "    \"postquantum\": " << JsonString(facts.post_quantum) << ",\n"
      << "    \"armor\": " << (facts.armored ? "true" : "false") << ",\n"
      << "    \"stanza_types\": [";
  // Each element after the first is preceded by a comma and a newline, so the list never ends with
  // a comma.
  for (std::size_t i = 0; i < facts.stanza_types.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n") << "        " << JsonString(facts.stanza_types[i]);
  }
  // An empty list prints as "[]" on one line; otherwise the closing bracket goes on its own line,
  // indented four spaces.
  out << (facts.stanza_types.empty() ? "" : "\n    ") << "],\n"
      << "    \"sizes\": {\n"
      << "        \"header\": " << facts.header << ",\n"
      << "        \"armor\": " << facts.armor << ",\n"
      << "        \"overhead\": " << facts.overhead << ",\n"
      << "        \"min_payload\": " << facts.payload << ",\n"
      << "        \"max_payload\": " << facts.payload << ",\n"
      << "        \"min_padding\": 0,\n"
      << "        \"max_padding\": 0\n"
      << "    }\n}\n";
}

// The label is left-aligned in 20 columns and the count right-aligned in 12, so ("Header", 200)
// gives "    Header" padded to 24 characters, then "         200 bytes". snprintf cuts off
// anything beyond the 96-byte buffer.
std::string SizeLine(const char* label, std::uint64_t bytes) {
  char line[96];
  std::snprintf(line, sizeof line, "    %-20s%12llu bytes\n", label,
                static_cast<unsigned long long>(bytes));
  return line;
}

void PrintText(const AgeFileFacts& facts, const std::string& name, std::ostream& out) {
  out << name << " is an " << (facts.armored ? "armored " : "") << "age file, version \""
      << facts.version << "\".\n\n";
  out << "This file is encrypted to the following recipient types:\n";
  for (const std::string& type : facts.stanza_types) out << "- \"" << type << "\"\n";
  out << '\n';
  // post_quantum is a string with three cases: "yes", "no", and any other value, which is reported
  // as unknown.
  if (facts.post_quantum == "yes") {
    out << "This file uses post-quantum encryption.\n\n";
  } else if (facts.post_quantum == "no") {
    out << "This file does NOT use post-quantum encryption.\n\n";
  } else {
    out << "It is unknown whether this file uses post-quantum encryption (a plugin's "
           "recipients).\n\n";
  }
  out << "Size breakdown (assuming it decrypts successfully):\n\n"
      << SizeLine("Header", facts.header);
  // The armor line appears only for armored files, while the JSON output always includes its armor
  // size.
  if (facts.armored) out << SizeLine("Armor overhead", facts.armor);
  out << SizeLine("Encryption overhead", facts.overhead) << SizeLine("Payload", facts.payload)
      << "                        -------------------\n"
      << SizeLine("Total", facts.Total()) << "\nTip: for machine-readable output, use --json.\n";
}

int RunInspect(const std::vector<std::string>& args, Console& console) {
  const GoFlagsParsed parsed = ParseGoFlags(kFlags, args);
  // --version is checked before the argument count, so it prints the version even when extra
  // operands follow.
  if (parsed.On("version")) {
    console.out << ENCDEC_VERSION << '\n';
    return kExitSuccess;
  }
  if (parsed.arguments.size() > 1) throw AgeToolError("too many arguments");
  // "-" means standard input, the same as giving no operand.
  const bool from_input = parsed.arguments.empty() || parsed.arguments[0] == "-";
  AgeFileFacts facts;
  std::string name = "The input";
  if (from_input) {
    facts = InspectAgeFile(console.in);
  } else {
    name = parsed.arguments[0];
    // Opened in binary mode so the file's bytes are read without translation.
    std::ifstream file(name, std::ios::binary);
    if (!file) throw AgeToolError("failed to open input file \"" + ShownMessage(name) + "\"");
    facts = InspectAgeFile(file);
  }
  if (parsed.On("json")) {
    PrintJson(facts, console.out);
  } else {
    PrintText(facts, ShownMessage(name), console.out);
  }
  return kExitSuccess;
}

}  // namespace

int RunAgeInspect(const std::vector<std::string>& args, Console& console) {
  return RunAsAgeTool(console, kTool, kUsage,
                      [&args, &console] { return RunInspect(args, console); });
}

}  // namespace encdec::cli
