// The command line's parser: the values of -p, in every form the parser
// takes them, reach the requests in order without the parser ever holding
// them, and are wiped from the program's arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace encdec::cli {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A program's arguments in memory of their own, as main() gets them.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string>& args) {
    storage_.push_back("encdec");
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& arg : storage_) pointers_.push_back(arg.data());
  }
  int Count() const { return static_cast<int>(pointers_.size()); }
  char** Vector() { return pointers_.data(); }
  // Every byte of every argument, the program's name left out.
  std::string Bytes() const {
    std::string all;
    for (std::size_t i = 1; i < storage_.size(); ++i) all += storage_[i] + '\n';
    return all;
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// The parser, watched: every value its -p options handle is noted.
struct WatchedParser {
  Requests requests;
  PasswordArguments passwords;
  std::unique_ptr<CLI::App> parser = MakeParser(requests, passwords);
  std::vector<std::string> seen;

  WatchedParser() {
    for (CLI::App* command : parser->get_subcommands({})) {
      CLI::Option* option = command->get_option_no_throw("--password");
      if (option == nullptr) continue;
      option->check(CLI::Validator(
          [this](std::string& value) {
            seen.push_back(value);
            return std::string();
          },
          ""));
    }
  }

  // What every other option and argument was given, command by command.
  std::vector<std::string> OtherResults() const {
    std::vector<std::string> results;
    for (CLI::App* command : parser->get_subcommands({})) {
      for (const CLI::Option* option : command->get_options()) {
        if (option->get_name() == "--password") continue;
        for (const std::string& value : option->results()) {
          results.push_back(command->get_name() + " " + option->get_name() + " " + value);
        }
      }
    }
    return results;
  }

  // The passwords of whichever command was parsed, in order, as text.
  std::vector<std::string> Passwords() const {
    std::vector<std::string> texts;
    for (const PasswordOptions* options :
         {&requests.cipher.password, &requests.identify.password, &requests.keygen.password}) {
      for (const SecretBytes& text : options->texts) texts.emplace_back(text.begin(), text.end());
    }
    return texts;
  }
};

struct Form {
  std::vector<std::string> args;
  std::vector<std::string> passwords;  // in order
  std::vector<std::string> files;      // encrypt/decrypt/convert's files, when they matter
};

const Form kForms[] = {
    {{"encrypt", "-a", "Tea", "-p", "one"}, {"one"}, {}},
    {{"encrypt", "-pone"}, {"one"}, {}},
    {{"encrypt", "-qp", "one", "f"}, {"one"}, {"f"}},
    {{"encrypt", "-qpone", "f"}, {"one"}, {"f"}},
    {{"decrypt", "--password", "one"}, {"one"}, {}},
    {{"decrypt", "--password=one"}, {"one"}, {}},
    {{"decrypt", "--password=", "one"}, {"one"}, {}},
    // What remains of a cluster is read as an option of its own.
    {{"decrypt", "-q-password=one"}, {"one"}, {}},
    {{"decrypt", "-p", "one", "--password=two", "f", "-qpthree", "--password", "four"},
     {"one", "two", "three", "four"},
     {"f"}},
    {{"identify", "-p", "one", "--password-list", "list", "-ptwo", "f"}, {"one", "two"}, {}},
    {{"keygen", "--passphrase", "-p", "one"}, {"one"}, {}},
    {{"convert", "-r", "age1x", "-p", "one", "f"}, {"one"}, {"f"}},
    // A value is taken whatever it looks like: an option, the end of the options, a command.
    {{"encrypt", "-p", "-x", "f"}, {"-x"}, {"f"}},
    {{"encrypt", "-p", "--", "f"}, {"--"}, {"f"}},
    {{"encrypt", "-p", "decrypt"}, {"decrypt"}, {}},
    {{"decrypt", "-p", "it has spaces", "-p", "[a,b]"}, {"it has spaces", "[a,b]"}, {}},
    // After the end of the options, and as another option's value, -p is no option.
    {{"decrypt", "-p", "one", "--", "-p", "two"}, {"one"}, {"-p", "two"}},
    {{"encrypt", "-o", "-p", "one"}, {}, {"one"}},
    {{"encrypt", "-op", "one"}, {}, {"one"}},
    {{"encrypt", "--text", "-ptext"}, {}, {}},
};

// The same forms read by the parser alone, the way the command line was read
// before: the table holds what the parser itself takes as the values of -p.
TEST(CommandLine, TheFormsOfMinusPAreThoseTheParserTakes) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(::testing::PrintToString(form.args));
    Arguments arguments(form.args);
    WatchedParser watched;
    ASSERT_NO_THROW(watched.parser->parse(arguments.Count(), arguments.Vector()));
    EXPECT_THAT(watched.seen, ElementsAreArray(form.passwords));
  }
}

TEST(CommandLine, PasswordsGoFromTheArgumentsToTheRequestsWithoutPassingThroughTheParser) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(::testing::PrintToString(form.args));
    Arguments arguments(form.args);
    WatchedParser watched;
    ASSERT_NO_THROW(ParseCommandLine(*watched.parser, watched.passwords, arguments.Count(),
                                     arguments.Vector()));
    EXPECT_THAT(watched.Passwords(), ElementsAreArray(form.passwords));
    EXPECT_EQ(watched.seen.size(), form.passwords.size());
    for (const std::string& password : form.passwords) {
      for (const std::string& seen : watched.seen) {
        EXPECT_EQ(seen.find(password), std::string::npos) << "the parser saw " << password;
      }
      EXPECT_EQ(arguments.Bytes().find(password), std::string::npos)
          << password << " is still in the arguments";
    }
    if (!form.files.empty()) {
      EXPECT_EQ(watched.requests.cipher.files, form.files);
    }
  }
}

// The parser's message for a command line it refuses; a failure when it
// takes the line.
std::string ParseErrorOf(WatchedParser& watched, Arguments& arguments) {
  try {
    ParseCommandLine(*watched.parser, watched.passwords, arguments.Count(), arguments.Vector());
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "parsed";
  return {};
}

// -p '' reaches the request as the empty password (which the command then
// refuses, naming -p); -p without a value is the parser's own error.
TEST(CommandLine, AnEmptyOrMissingValueOfMinusPIsLeftToTheCommandAndTheParser) {
  {
    Arguments arguments({"encrypt", "-p", "", "-p", "x"});
    WatchedParser watched;
    ParseCommandLine(*watched.parser, watched.passwords, arguments.Count(), arguments.Vector());
    EXPECT_THAT(watched.Passwords(), ElementsAreArray({"", "x"}));
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"encrypt", "-p"},
                                               {"decrypt", "f", "--password"},
                                               {"encrypt", "-qp"},
                                               {"decrypt", "--password="}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Arguments arguments(args);
    WatchedParser watched;
    EXPECT_THAT(ParseErrorOf(watched, arguments), HasSubstr("--password"));
  }
}

// -p before the command is refused by the parser; its message, and the
// process list, show no password (a value that names a command is read as
// the command).
TEST(CommandLine, MinusPBeforeTheCommandIsRefusedWithoutShowingThePassword) {
  const std::vector<std::string> lines[] = {
      {"-p", "secret", "encrypt", "f"}, {"-psecret", "decrypt"}, {"--password=secret", "encrypt"},
      {"--password", "secret"},         {"-p", "secret"},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Arguments arguments(args);
    WatchedParser watched;
    const std::string message = ParseErrorOf(watched, arguments);
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_EQ(arguments.Bytes().find("secret"), std::string::npos);
    EXPECT_THAT(watched.Passwords(), ::testing::IsEmpty());
  }
  Arguments command_named({"-p", "encrypt", "f"});
  WatchedParser watched;
  EXPECT_THROW(ParseCommandLine(*watched.parser, watched.passwords, command_named.Count(),
                                command_named.Vector()),
               CLI::ParseError);
  EXPECT_THAT(watched.requests.cipher.files, ElementsAreArray({"f"}));
}

// Command lines made of the words and options that steer the parser (commands,
// clusters, values that look like options, the end of the options, a
// subcommand's end), in many orders: the parser alone takes exactly the values
// of -p that reach the requests, every other option and argument gets the
// same values both ways, and a command line the parser alone refuses is
// refused after the passwords are taken out too.
// -p followed by one of the command's options: most likely a forgotten
// password, refused (its value still wiped) with the way to give such a
// password; a word that is no option is a password as before.
TEST(CommandLine, AnOptionAfterMinusPIsRefusedAndSaysHowToGiveSuchAPassword) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"encrypt", "-a", "age", "-p", "--armor", "data.txt"}, "--armor"},
      {{"encrypt", "--password", "--no-password"}, "--no-password"},
      {{"decrypt", "-p", "-o", "out", "f"}, "-o"},
      {{"decrypt", "-p", "--report=r.json", "f"}, "--report"},
  };
  for (const auto& [args, option] : refused) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Arguments arguments(args);
    WatchedParser watched;
    try {
      ParseCommandLine(*watched.parser, watched.passwords, arguments.Count(), arguments.Vector());
      ADD_FAILURE() << "taken";
    } catch (const OptionAsPassword& e) {
      EXPECT_EQ(e.Option(), option);
      EXPECT_THAT(e.what(), ::testing::HasSubstr("--password=" + option));
    }
  }
  Arguments taken({"encrypt", "-p", "-x", "f"});
  WatchedParser watched;
  ASSERT_NO_THROW(
      ParseCommandLine(*watched.parser, watched.passwords, taken.Count(), taken.Vector()));
  EXPECT_THAT(watched.Passwords(), ElementsAreArray({"-x"}));
}

TEST(CommandLine, TheParserAloneAndThePreparedArgumentsAgreeOnGeneratedCommandLines) {
  // The commands that take -p first.
  std::vector<std::string> words = {"encrypt", "decrypt", "identify", "keygen", "convert",
                                    "help",    "list",    "f",        "k",      "Tea"};
  const std::vector<std::string> options = {
      "-p",          "-p",  "--password", "--password=",  "-qp",
      "-pv",         "-q",  "-o",         "--",           "++",
      "-a",          "-x",  "-1",         "-j",           "2",
      "--text",      "-op", "-i",         "--passphrase", "-q-password=w",
      "--password=v"};
  words.insert(words.end(), options.begin(), options.end());
  std::uint32_t state = 12345;
  const auto next = [&state](std::size_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int line = 0; line < 3000; ++line) {
    // Most begin with a command that takes -p, so that the parser accepts many.
    std::vector<std::string> args;
    if (next(5) != 0) args.push_back(words[next(5)]);
    const std::size_t length = 1 + next(7);
    for (std::size_t i = 0; i < length; ++i) args.push_back(words[next(words.size())]);
    SCOPED_TRACE(::testing::PrintToString(args));
    Arguments plain_arguments(args);
    WatchedParser plain;
    bool plain_refused = false;
    try {
      plain.parser->parse(plain_arguments.Count(), plain_arguments.Vector());
    } catch (const CLI::ParseError&) {
      plain_refused = true;
    }
    Arguments arguments(args);
    WatchedParser prepared;
    bool prepared_refused = false;
    try {
      ParseCommandLine(*prepared.parser, prepared.passwords, arguments.Count(), arguments.Vector());
    } catch (const CLI::ParseError&) {
      prepared_refused = true;
    } catch (const OptionAsPassword& e) {
      // Refused on purpose, where the parser alone takes an option as the password.
      if (!plain_refused) {
        ASSERT_THAT(plain.seen, ::testing::Contains(::testing::StartsWith(e.Option())));
      }
      continue;
    }
    ASSERT_EQ(prepared_refused, plain_refused);
    if (!plain_refused) {
      ASSERT_EQ(prepared.Passwords(), plain.seen);
      ASSERT_EQ(prepared.OtherResults(), plain.OtherResults());
    }
  }
}

}  // namespace
}  // namespace encdec::cli
