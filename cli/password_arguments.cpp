#include "cli/password_arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace encdec::cli {
namespace {

constexpr char kPlaceholderMark = '\0';
// What the parser's message shows for a value of -p given before the command.
constexpr const char* kMisplacedPlaceholder = "(a password)";
constexpr std::size_t kNone = std::string::npos;

bool IsPasswordOption(const CLI::Option& option) {
  return option.get_name() == "--password";
}

// An argument as the parser meets it: argv[index] from `from` on, after a
// '-' when `dash` is set (what is left of a cluster of short options, which
// the parser puts back as "-" followed by the rest). Read in place, so that
// a password is never copied on the way.
class Token {
 public:
  Token(const char* argument, int index, std::size_t from, bool dash)
      : tail_(argument + from), index_(index), from_(from), dash_(dash) {}

  std::size_t size() const { return tail_.size() + (dash_ ? 1 : 0); }
  char operator[](std::size_t i) const { return dash_ ? (i == 0 ? '-' : tail_[i - 1]) : tail_[i]; }
  bool Equals(std::string_view text) const {
    if (size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((*this)[i] != text[i]) return false;
    }
    return true;
  }
  // Characters [from, to) as a string: only for option names, never values.
  std::string Name(std::size_t from, std::size_t to) const {
    std::string name;
    for (std::size_t i = from; i < to && i < size(); ++i) name += (*this)[i];
    return name;
  }
  int Index() const { return index_; }
  // Where character i stands in argv[Index()].
  std::size_t OffsetOf(std::size_t i) const { return from_ + i - (dash_ ? 1 : 0); }
  // The rest of a short-option cluster after its first option: "-" + rest.
  Token ClusterRest() const { return Token(tail_.data() - from_, index_, OffsetOf(2), true); }

 private:
  std::string_view tail_;
  int index_;
  std::size_t from_;
  bool dash_;
};

// The parser's own rule for the first character of an option's name.
bool ValidFirstCharacter(char c) {
  return c != '-' && c != '!' && c != ' ' && c != '\n';
}

enum class Kind { kPositionalMark, kSubcommand, kLong, kShort, kSubcommandEnd, kNone };

// Follows the parser's reading of the arguments (its classification, option
// lookup, clusters of short options, values taken, subcommands entered and
// left) far enough to know which arguments are values of the password
// option, without copying any of them.
class Scan {
 public:
  Scan(CLI::App& root, int argc, char** argv)
      : root_(root), argc_(argc), argv_(argv), value_from_(static_cast<std::size_t>(argc), kNone) {}

  void Run() {
    try {
      while (std::optional<Token> token = Next()) {
        if (current_ == &root_) {
          InRoot(*token);
        } else {
          InSubcommand(*token);
        }
      }
    } catch (const Stop&) {
      // The parser stops there too, with its own error.
    }
  }

  // Per argument, where a password value starts in it (kNone: nowhere).
  const std::vector<std::size_t>& ValueStarts() const { return value_from_; }
  // The arguments holding password values, in the order the parser takes them.
  const std::vector<int>& Order() const { return order_; }
  // Those holding values of -p given where the parser refuses it.
  const std::vector<int>& Misplaced() const { return misplaced_; }

 private:
  struct Stop {};

  std::optional<Token> Next() {
    if (pending_) return std::exchange(pending_, std::nullopt);
    if (next_ >= argc_) return std::nullopt;
    const int index = next_++;
    return Token(argv_[index], index, 0, false);
  }
  std::optional<Token> Peek() const {
    if (next_ >= argc_) return std::nullopt;
    return Token(argv_[next_], next_, 0, false);
  }
  // A token read but not used by the subcommand, read again by the root.
  void GiveBack(const Token& token) { pending_ = token; }

  void InRoot(const Token& token) {
    const Kind kind = root_positional_only_ ? Kind::kNone : Recognize(root_, token, true);
    switch (kind) {
      case Kind::kPositionalMark:
        root_positional_only_ = true;
        return;
      case Kind::kSubcommand:
        ++root_subcommands_;
        Enter(*FindSubcommand(token, true));
        return;
      case Kind::kLong:
      case Kind::kShort:
        if (!MisplacedPassword(token, kind)) Option(root_, token, kind);
        return;
      default:
        // A word: a subcommand once more, if the root may still take one.
        if (RootTakesSubcommands()) {
          if (CLI::App* command = FindSubcommand(token, false)) Enter(*command);
        }
        return;
    }
  }

  void InSubcommand(const Token& token) {
    const Kind kind = positional_only_ ? Kind::kNone : Recognize(*current_, token, true);
    switch (kind) {
      case Kind::kPositionalMark:
        positional_only_ = true;
        if (!HasRemainingPositionals()) current_ = &root_;
        return;
      case Kind::kSubcommandEnd:
        current_ = &root_;
        return;
      case Kind::kSubcommand:
        current_ = &root_;
        GiveBack(token);
        return;
      case Kind::kLong:
      case Kind::kShort:
        Option(*current_, token, kind);
        return;
      default:
        Positional(token);
        return;
    }
  }

  void Enter(CLI::App& command) {
    current_ = &command;
    positional_only_ = false;
    used_.insert(&command);
    filled_.clear();
  }

  void Positional(const Token& token) {
    for (const CLI::Option* option : current_->get_options()) {
      if (!option->get_positional()) continue;
      if (filled_[option] < option->get_items_expected_min() || option->get_allow_extra_args()) {
        ++filled_[option];
        return;
      }
    }
    // The root takes a word that names a subcommand it may still take.
    if (RootTakesSubcommands() && FindSubcommand(token, false) != nullptr) {
      current_ = &root_;
      GiveBack(token);
    }
  }

  bool HasRemainingPositionals() {
    for (const CLI::Option* option : current_->get_options()) {
      if (option->get_positional() && filled_[option] < option->get_items_expected_min()) {
        return true;
      }
    }
    return false;
  }

  // Whether the root may still take a subcommand (0: any number).
  bool RootTakesSubcommands() const {
    const std::size_t max = root_.get_require_subcommand_max();
    return max == 0 || root_subcommands_ < max;
  }

  CLI::App* FindSubcommand(const Token& token, bool ignore_used) {
    for (CLI::App* command : root_.get_subcommands({})) {
      if (command->get_name().empty() || !token.Equals(command->get_name())) continue;
      if (ignore_used && used_.count(command) > 0) continue;
      return command;
    }
    return nullptr;
  }

  bool ValidSubcommand(const Token& token, bool ignore_used) {
    return RootTakesSubcommands() && FindSubcommand(token, ignore_used) != nullptr;
  }

  Kind Recognize(CLI::App& app, const Token& token, bool ignore_used) {
    if (token.Equals("--")) return Kind::kPositionalMark;
    if (ValidSubcommand(token, ignore_used)) return Kind::kSubcommand;
    if (token.size() > 2 && token[0] == '-' && token[1] == '-' && ValidFirstCharacter(token[2])) {
      return Kind::kLong;
    }
    if (token.size() > 1 && token[0] == '-' && ValidFirstCharacter(token[1])) {
      // -1 and the like are numbers, unless such an option exists.
      if (token[1] >= '0' && token[1] <= '9' &&
          app.get_option_no_throw(std::string{'-', token[1]}) == nullptr) {
        return Kind::kNone;
      }
      return Kind::kShort;
    }
    if (token.Equals("++") && &app != &root_) return Kind::kSubcommandEnd;
    return Kind::kNone;
  }

  const CLI::Option* FindOption(CLI::App& app, const std::string& name, Kind kind) {
    for (const CLI::Option* option : app.get_options()) {
      if (kind == Kind::kLong ? option->check_lname(name) : option->check_sname(name)) {
        return option;
      }
    }
    return nullptr;
  }

  void NoteValue(const CLI::Option& option, const Token& token, std::size_t from) {
    if (IsPasswordOption(option)) NoteValue(token, from);
  }
  void NoteValue(const Token& token, std::size_t from, bool misplaced = false) {
    value_from_[static_cast<std::size_t>(token.Index())] = token.OffsetOf(from);
    (misplaced ? misplaced_ : order_).push_back(token.Index());
  }

  // A password value, given apart from -p, that is one of the options of the
  // command (-p --armor): more likely a forgotten password than the password.
  void NoteOptionLike(CLI::App& app, const Token& value) {
    const Kind kind = Recognize(app, value, false);
    if (kind != Kind::kLong && kind != Kind::kShort) return;
    std::size_t name_end = kind == Kind::kLong ? value.size() : 2;
    for (std::size_t i = 2; kind == Kind::kLong && i < value.size(); ++i) {
      if (value[i] == '=') {
        name_end = i;
        break;
      }
    }
    const std::string name = value.Name(kind == Kind::kLong ? 2 : 1, name_end);
    if (FindOption(app, name, kind) == nullptr && FindOption(root_, name, kind) == nullptr) return;
    if (option_like_.empty()) option_like_ = value.Name(0, name_end);
  }

 public:
  // The first such option name, or empty.
  const std::string& OptionLikePassword() const { return option_like_; }

 private:
  // -p given before the command (encdec -p TEXT encrypt): the parser refuses
  // it, and its message would show the value, which is wiped as well (unless
  // it names a command, which the parser reads as one).
  bool MisplacedPassword(const Token& token, Kind kind) {
    if (root_.get_option_no_throw(kind == Kind::kLong ? "--password" : "-p") != nullptr) {
      return false;
    }
    const std::string name = kind == Kind::kLong ? "--password" : "-p";
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (i >= token.size() || token[i] != name[i]) return false;
    }
    if (kind == Kind::kLong && token.size() > name.size() && token[name.size()] != '=') {
      return false;
    }
    const std::size_t value_from = name.size() + (kind == Kind::kLong ? 1 : 0);
    if (value_from < token.size()) {
      NoteValue(token, value_from, true);
    } else if (Peek() && !ValidSubcommand(*Peek(), true)) {
      NoteValue(*Next(), 0, true);
    }
    return true;
  }

  // An option and the values it takes, as the parser counts them.
  void Option(CLI::App& app, const Token& token, Kind kind) {
    std::size_t name_end = token.size();
    std::size_t value_from = kNone;
    if (kind == Kind::kLong) {
      for (std::size_t i = 2; i < token.size(); ++i) {
        if (token[i] == '=') {
          name_end = i;
          value_from = i + 1;
          break;
        }
      }
    } else {
      name_end = 2;
    }
    const CLI::Option* found =
        FindOption(app, token.Name(kind == Kind::kLong ? 2 : 1, name_end), kind);
    if (found == nullptr) return;  // not expected: the parser keeps it for its error
    const CLI::Option& option = *found;

    int min_num = std::min(option.get_type_size_min(), option.get_items_expected_min());
    int max_num = option.get_items_expected_max();
    if (max_num >= CLI::detail::expected_max_vector_size / 16 && !option.get_allow_extra_args()) {
      int type_max = option.get_type_size_max();
      max_num = CLI::detail::checked_multiply(type_max, option.get_expected_min())
                    ? type_max
                    : CLI::detail::expected_max_vector_size;
    }
    bool rest_left = kind == Kind::kShort && token.size() > 2;
    int collected = 0;
    if (max_num == 0) {
      // A flag takes no value.
    } else if (value_from != kNone && value_from < token.size()) {
      NoteValue(option, token, value_from);
      collected = 1;
    } else if (rest_left) {
      NoteValue(option, token, 2);
      collected = 1;
      rest_left = false;
    }
    // The values it needs, whatever they look like.
    while (min_num > collected && next_ < argc_) {
      const Token value = *Next();
      NoteValue(option, value, 0);
      if (IsPasswordOption(option)) NoteOptionLike(app, value);
      ++collected;
    }
    if (min_num > collected) throw Stop{};
    // More, as long as they are not options; and the "--" that ends them.
    if (max_num > collected || option.get_allow_extra_args()) {
      while ((collected < max_num || option.get_allow_extra_args()) && Peek() &&
             Recognize(app, *Peek(), false) == Kind::kNone) {
        NoteValue(option, *Next(), 0);
        ++collected;
      }
      if (Peek() && Recognize(app, *Peek(), true) == Kind::kPositionalMark) Next();
    }
    if (rest_left) pending_ = token.ClusterRest();
  }

  CLI::App& root_;
  const int argc_;
  char** const argv_;
  int next_ = 1;
  std::optional<Token> pending_;
  CLI::App* current_ = &root_;
  bool root_positional_only_ = false;
  bool positional_only_ = false;  // in the current subcommand
  std::size_t root_subcommands_ = 0;
  std::set<const CLI::App*> used_;
  std::map<const CLI::Option*, int> filled_;  // positionals of the current subcommand
  std::vector<std::size_t> value_from_;
  std::vector<int> order_;
  std::vector<int> misplaced_;
  std::string option_like_;
};

std::string Placeholder(std::size_t number) {
  return std::string(1, kPlaceholderMark) + std::to_string(number);
}

}  // namespace

std::vector<std::string> PasswordArguments::Prepare(CLI::App& parser, int argc, char** argv) {
  Scan scan(parser, argc, argv);
  scan.Run();
  std::vector<std::string> replacement(static_cast<std::size_t>(argc));
  for (const int index : scan.Order()) {
    replacement[static_cast<std::size_t>(index)] = Placeholder(values_.size());
    const char* value = argv[index] + scan.ValueStarts()[static_cast<std::size_t>(index)];
    values_.emplace_back(value, value + std::strlen(value));
  }
  // Never used: the parser refuses the command line, in words of its own.
  for (const int index : scan.Misplaced()) {
    replacement[static_cast<std::size_t>(index)] = kMisplacedPlaceholder;
  }
  std::vector<std::string> arguments;
  for (int i = argc - 1; i > 0; --i) {
    const std::size_t from = scan.ValueStarts()[static_cast<std::size_t>(i)];
    if (from == kNone) {
      arguments.emplace_back(argv[i]);
      continue;
    }
    // What comes before the value (-p, --password=) is kept; the value is wiped.
    SecureWipe(argv[i] + from, std::strlen(argv[i] + from));
    arguments.push_back(std::string(argv[i], from) + replacement[static_cast<std::size_t>(i)]);
  }
  if (const std::string& option = scan.OptionLikePassword(); !option.empty()) {
    throw OptionAsPassword(option);
  }
  return arguments;
}

SecretBytes PasswordArguments::Take(const std::string& value) {
  if (value.empty() || value.front() != kPlaceholderMark) {
    return SecretBytes(value.begin(), value.end());
  }
  const std::size_t number = std::stoul(value.substr(1));
  return std::move(values_.at(number));
}

}  // namespace encdec::cli
