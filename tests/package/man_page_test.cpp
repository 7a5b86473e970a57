// The manual pages against the programs: every option and command that
// "encdec ... --help" prints is an entry of encdec.1 (and likewise for the
// window), so that a page cannot fall behind its program.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/process.h"
#include "testing/sandbox.h"

namespace encdec::testing {
namespace {

struct Help {
  std::vector<std::string> options;   // every name: "-a", "--algorithm", ...
  std::vector<std::string> commands;  // the subcommands it lists
};

// Reads the help layout: "Options:" and "Subcommands:" sections whose entries
// are indented by two spaces; an option entry starts with its names, separated
// by commas.
Help ParseHelp(const std::string& text) {
  Help help;
  std::istringstream lines(text);
  std::string line, section;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != ' ') {
      section = line;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ' || line[2] == ' ') continue;  // a continuation
    std::string names = line.substr(2, line.find(' ', 2) - 2);
    if (section == "Options:" && names[0] == '-') {
      std::istringstream split(names);
      for (std::string name; std::getline(split, name, ',');) help.options.push_back(name);
    } else if (section == "Subcommands:") {
      help.commands.push_back(names);
    }
  }
  return help;
}

std::string HelpOf(const std::string& program, const std::string& command) {
  const Outcome result = RunShell(QuoteText(program) + " " + command + " --help");
  EXPECT_EQ(result.status, 0) << command << " --help:\n" << result.out;
  return result.out;
}

// A line of roff as plain text: without its macro, font changes and quotes,
// "\-" as "-", commas and brackets as spaces.
std::string PlainText(const std::string& line) {
  std::string text;
  std::size_t i = line.starts_with('.') ? line.find(' ') : 0;
  for (; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char escaped = line[++i];
      if (escaped == '-') text += '-';
      if (escaped == 'f') {
        ++i;  // the font's letter
        text += ' ';
      }
    } else if (std::string_view("\"[],").find(line[i]) != std::string_view::npos) {
      text += ' ';
    } else {
      text += line[i];
    }
  }
  return text;
}

// The words of each entry's tag (the line after a .TP).
std::vector<std::set<std::string>> EntryTags(const std::string& roff) {
  std::vector<std::set<std::string>> tags;
  std::istringstream lines(roff);
  std::string line;
  bool tag_follows = false;
  while (std::getline(lines, line)) {
    if (tag_follows) {
      std::istringstream words(PlainText(line));
      tags.emplace_back(std::istream_iterator<std::string>(words),
                        std::istream_iterator<std::string>());
    }
    tag_follows = line == ".TP";
  }
  return tags;
}

bool IsTagged(const std::vector<std::set<std::string>>& tags, const std::string& word) {
  for (const auto& tag : tags) {
    if (tag.contains(word)) return true;
  }
  return false;
}

// Every option of the program's help and of each command's help that the page
// has no entry for.
std::vector<std::string> Undocumented(const std::string& program, const Help& main_help,
                                      const std::string& page) {
  const auto tags = EntryTags(ReadFile(page));
  std::vector<std::string> missing;
  for (const std::string& option : main_help.options) {
    if (!IsTagged(tags, option)) missing.push_back(option);
  }
  for (const std::string& command : main_help.commands) {
    if (!IsTagged(tags, command)) missing.push_back(command);
    for (const std::string& option : ParseHelp(HelpOf(program, command)).options) {
      if (!IsTagged(tags, option)) missing.push_back(command + " " + option);
    }
  }
  return missing;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += "\n  " + word;
  return joined;
}

TEST(ManualPage, HasAnEntryForEveryOptionAndCommandOfEncdec) {
  const Help help = ParseHelp(HelpOf(ENCDEC_BINARY, ""));
  // The help really was read: the commands and options that exist from the start.
  ASSERT_GE(help.commands.size(), 3u);
  ASSERT_EQ(help.commands[0], "list");
  const Help encrypt = ParseHelp(HelpOf(ENCDEC_BINARY, "encrypt"));
  ASSERT_NE(std::find(encrypt.options.begin(), encrypt.options.end(), "--password-file"),
            encrypt.options.end());

  const std::vector<std::string> missing = Undocumented(ENCDEC_BINARY, help, ENCDEC_MAN_PAGE);
  EXPECT_TRUE(missing.empty()) << "encdec.1 has no entry for:" << Joined(missing);
}

#ifdef ENCDEC_GUI_BINARY
TEST(ManualPage, HasAnEntryForEveryOptionOfTheWindow) {
  const Help help = ParseHelp(HelpOf(ENCDEC_GUI_BINARY, ""));
  ASSERT_FALSE(help.options.empty());
  const std::vector<std::string> missing =
      Undocumented(ENCDEC_GUI_BINARY, help, ENCDEC_GUI_MAN_PAGE);
  EXPECT_TRUE(missing.empty()) << "encdec-gui.1 has no entry for:" << Joined(missing);
}
#endif

}  // namespace
}  // namespace encdec::testing
