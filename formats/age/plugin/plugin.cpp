/*
 * Drives the client side of the plugin protocol over a PluginChannel. Commands are written by
 * CommandText as "-> " lines plus base64 bodies, and StanzaReader frames the plugin's output back
 * into Stanza values. WrapWithPlugin and UnwrapWithPlugin each send their first phase in full, end
 * it with "done", then answer the plugin's commands until it sends "done". HandleRequest answers
 * the user requests, and Exchange rewraps every error so that it names the plugin. PluginRecipient
 * and PluginIdentity copy the process-wide PluginHost, launch one plugin run per Wrap or Unwrap,
 * and run these exchanges; the Parse functions find and check the plugin name and bech32 form
 * before building them.
 */
#include "formats/age/plugin/plugin.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/format/header.h"

namespace encdec::age {
namespace {

constexpr std::string_view kPrefix = "-> ";
constexpr std::size_t kColumns = 64;  // base64 characters in a full body line
constexpr std::string_view kRecipientV1 = "recipient-v1";
constexpr std::string_view kIdentityV1 = "identity-v1";

// host_mutex guards the single PluginHost that SetPluginHost replaces and CurrentHost copies.
std::mutex host_mutex;
PluginHost& Host() {
  static PluginHost host;
  return host;
}

// Returns a copy, so a plugin run keeps the launcher and UI it started with even if SetPluginHost
// is called meanwhile.
PluginHost CurrentHost() {
  std::lock_guard lock(host_mutex);
  return Host();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is given unsigned char values, since a negative char is outside its defined input
  // range.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string ProgramOf(const std::string& name) {
  return "age-plugin-" + name;
}

std::string_view TextOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A message for the user from a plugin: printable, on one line, not endless.
std::string Printable(std::string_view text) {
  // Only the first 500 bytes are shown: newline and tab become spaces, other control bytes and DEL
  // become '?', and bytes from 0x80 up pass unchanged; "…" marks a cut.
  constexpr std::size_t kShown = 500;
  std::string shown;
  for (char c : text.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    shown.push_back(u == '\n' || u == '\t' ? ' ' : (u < 0x20 || u == 0x7f ? '?' : c));
  }
  if (text.size() > kShown) shown += "…";
  return shown;
}

// A command with its body encoded as the protocol wants it, kept in memory
// that is wiped (bodies may hold a file key or a secret).
SecretBytes CommandText(std::string_view type, const std::vector<std::string_view>& args,
                        std::span<const std::uint8_t> body) {
  // The command line is "-> " followed by the type and its args, each after one space; the words
  // are not checked here.
  SecretBytes text(kPrefix.begin(), kPrefix.end());
  text.insert(text.end(), type.begin(), type.end());
  for (std::string_view arg : args) {
    text.push_back(' ');
    text.insert(text.end(), arg.begin(), arg.end());
  }
  text.push_back('\n');
  // Unpadded base64 split into 64-character lines. An empty body gives no data line, a 48-byte
  // body one full 64-character line, and a 50-byte body 67 characters as lines of 64 and 3. The 0
  // and 48 byte cases therefore also get an empty final line, which StanzaReader::Next needs to
  // stop reading.
  SecretBytes encoded(Base64EncodedSize(body.size(), Padding::kNone));
  EncodeBase64Into(body, reinterpret_cast<char*>(encoded.data()), Padding::kNone);
  for (std::size_t at = 0; at < encoded.size(); at += kColumns) {
    const std::size_t size = std::min(kColumns, encoded.size() - at);
    text.insert(text.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at),
                encoded.begin() + static_cast<std::ptrdiff_t>(at + size));
    text.push_back('\n');
  }
  // A body whose encoding fills its last line ends with an empty one.
  if (encoded.size() % kColumns == 0) text.push_back('\n');
  return text;
}

void Send(PluginChannel& channel, const SecretBytes& text) {
  channel.Write(TextOf(text));
}

// The defaults let a bare command such as "done" go out as "-> done" followed by an empty body
// line.
void Reply(PluginChannel& channel, std::string_view type,
           const std::vector<std::string_view>& args = {},
           std::span<const std::uint8_t> body = {}) {
  Send(channel, CommandText(type, args, body));
}

// Exchange takes any message starting "The plugin " as already naming the plugin, so this wording
// must stay.
Error ProtocolError(const std::string& name, const std::string& what) {
  return OwnError("The plugin " + ProgramOf(name) + " " + what + ".");
}

// The requests both state machines share in their second phase; false for a
// command that is not one of them.
bool HandleRequest(PluginChannel& channel, const PluginUi& ui, const std::string& name,
                   Stanza& command) {
  // For every request handled here the body is the text shown to the user.
  const std::string message(TextOf(command.body));
  if (command.type == "msg") {
    // An unset message callback counts as not shown, and the plugin is told "fail".
    const bool shown = ui.message && ui.message(name, Printable(message));
    Reply(channel, shown ? "ok" : "fail");
    return true;
  }
  if (command.type == "confirm") {
    // The yes label is required and the no label optional, both base64 in the args; no defaults to
    // empty, meaning only a yes choice was offered. Zero args, or more than two, are malformed.
    std::optional<Bytes> yes;
    std::optional<Bytes> no = Bytes{};
    if (!command.args.empty()) yes = DecodeBase64(command.args[0]);
    if (command.args.size() > 1) no = DecodeBase64(command.args[1]);
    if (!yes || !no || command.args.size() > 2) {
      throw ProtocolError(name, "sent a malformed confirm request");
    }
    const std::optional<bool> answer =
        ui.confirm
            ? ui.confirm(name, Printable(message), Printable(TextOf(*yes)), Printable(TextOf(*no)))
            : std::nullopt;
    // A "no" answer when no "no" label was offered is reported as "fail", as is a question that
    // could not be asked.
    if (!answer || (!*answer && no->empty())) {
      Reply(channel, "fail");
    } else {
      Reply(channel, "ok", {*answer ? "yes" : "no"});
    }
    return true;
  }
  if (command.type == "request-secret") {
    const std::optional<SecretBytes> secret =
        ui.request_secret ? ui.request_secret(name, Printable(message)) : std::nullopt;
    if (secret) {
      // The secret is the reply's body, so it is base64-encoded into the wiped command buffer.
      Reply(channel, "ok", {}, *secret);
    } else {
      Reply(channel, "fail");
    }
    return true;
  }
  if (command.type == "request-public") {
    const std::optional<std::string> value =
        ui.request_public ? ui.request_public(name, Printable(message)) : std::nullopt;
    if (value) {
      Reply(channel, "ok", {},
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value->data()),
                                          value->size()));
    } else {
      Reply(channel, "fail");
    }
    return true;
  }
  if (command.type == "error") {
    // The plugin is answered "ok" before the error is thrown, so it is not left waiting; its args
    // name the kind of error, "internal" when there are none.
    Reply(channel, "ok");
    std::string what = command.args.empty() ? "internal" : command.args[0];
    for (std::size_t i = 1; i < command.args.size(); ++i) what += " " + command.args[i];
    throw ProtocolError(name, "reported an error (" + Printable(what) + "): " + Printable(message));
  }
  // The caller decides what to do with any other command.
  return false;
}

// Runs an exchange, naming the plugin in whatever goes wrong.
template <class F>
auto Exchange(const std::string& name, F&& body) {
  try {
    return body();
  } catch (const Error& error) {
    // An error already built by ProtocolError passes unchanged; others, such as StanzaReader's
    // "wrote a line longer than …", get "The plugin age-plugin-NAME " before them and a final
    // period.
    if (StartsWith(error.Message(), "The plugin ")) throw;
    // The channel names the program itself.
    std::string_view what = error.Message();
    const std::string program = ProgramOf(name) + " ";
    // A channel error that starts with "age-plugin-NAME " loses that start, so the program is not
    // named twice.
    if (StartsWith(what, program)) what.remove_prefix(program.size());
    throw ProtocolError(name, std::string(what));
  }
}

// Encrypts with a plugin to a recipient of its, or with identity to one of
// its identities (age -e -i, -j), which the plugin wraps for.
class PluginRecipient final : public Recipient {
 public:
  // With identity true the text goes to the plugin as an identity to wrap for (add-identity)
  // rather than as a recipient.
  PluginRecipient(std::string name, std::string text, bool identity = false)
      : name_(std::move(name)), text_(std::move(text)), identity_(identity) {}
  ~PluginRecipient() override { SecureWipe(text_.data(), text_.size()); }

  std::vector<Stanza> Wrap(const FileKey& file_key) const override {
    // A fresh plugin run is launched for each Wrap; a host without a launcher makes plugin
    // recipients unusable.
    const PluginHost host = CurrentHost();
    if (!host.launch) throw OwnError("Plugin recipients cannot be used here.");
    const std::unique_ptr<PluginChannel> channel = host.launch(name_, std::string(kRecipientV1));
    std::vector<std::string> labels;
    const std::vector<std::string> texts = {text_};
    std::vector<Stanza> stanzas =
        identity_ ? WrapWithPlugin(*channel, host.ui, name_, {}, texts, file_key, labels)
                  : WrapWithPlugin(*channel, host.ui, name_, texts, {}, file_key, labels);
    // The lock covers only storing the labels, so concurrent wraps run their plugins in parallel
    // and the last to finish sets labels_.
    std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
    return stanzas;
  }
  // What the plugin stated when it last wrapped (jobs share recipients).
  std::vector<std::string> Labels() const override {
    std::lock_guard lock(mutex_);
    return labels_;
  }
  // Labels arrive from the plugin during the exchange, so they are only known after Wrap.
  bool LabelsKnownBeforeWrap() const override { return false; }

 private:
  std::string name_;
  std::string text_;
  bool identity_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> labels_;
};

class PluginIdentity final : public Identity {
 public:
  PluginIdentity(std::string name, std::string_view text)
      : name_(std::move(name)), text_(text.begin(), text.end()) {}

  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    const PluginHost host = CurrentHost();
    if (!host.launch) throw OwnError("Plugin identities cannot be used here.");
    const std::unique_ptr<PluginChannel> channel = host.launch(name_, std::string(kIdentityV1));
    // The identity may hold key material: its copies are wiped after use.
    std::vector<std::string> identities = {std::string(TextOf(text_))};
    struct Wipe {
      std::string& text;
      ~Wipe() { SecureWipe(text.data(), text.size()); }
    } wipe{identities[0]};
    return UnwrapWithPlugin(*channel, host.ui, name_, identities, stanzas);
  }
  // The same key, sent as add-identity to recipient-v1, lets the plugin wrap a file key for this
  // identity.
  std::shared_ptr<const Recipient> SelfRecipient() const override {
    return std::make_shared<PluginRecipient>(name_, std::string(TextOf(text_)), true);
  }

 private:
  std::string name_;
  SecretBytes text_;
};

}  // namespace

void SetPluginHost(PluginHost host) {
  std::lock_guard lock(host_mutex);
  Host() = std::move(host);
}

bool IsValidPluginName(std::string_view name) {
  // Explicit ASCII ranges keep the test independent of locale.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '+';
  });
}

std::optional<std::string> PluginNameOfRecipient(std::string_view text) {
  if (!StartsWith(text, "age1")) return std::nullopt;
  // The last '1' separates name from data. For "age1yubikey1qx…" it is at 11, giving "yubikey";
  // for a native "age1qx…" key it is at 3, and at 4 the name would be empty, so both are rejected.
  // text starts with "age1", so rfind never returns npos here.
  const std::size_t separator = text.rfind('1');
  if (separator <= 4) return std::nullopt;
  const std::string name(text.substr(4, separator - 4));
  // Kinds age knows natively, whatever their prefix looks like.
  if (name == "pq" || name == "tag" || name == "tagpq") return std::nullopt;
  return name;
}

std::optional<std::string> PluginNameOfIdentity(std::string_view text) {
  constexpr std::string_view kIdentityPrefix = "AGE-PLUGIN-";
  if (!StartsWith(text, kIdentityPrefix)) return std::nullopt;
  const std::size_t separator = text.rfind('1');
  // For "AGE-PLUGIN-YUBIKEY-1QX…" the last '1' is at 19, the '-' before it at 18, and the name is
  // the 7 characters from 11, lowered to "yubikey". Requiring the separator at 13 or later ensures
  // a name of at least one character.
  if (separator == std::string_view::npos || separator < kIdentityPrefix.size() + 2 ||
      text[separator - 1] != '-') {
    return std::nullopt;
  }
  return Lower(text.substr(kIdentityPrefix.size(), separator - 1 - kIdentityPrefix.size()));
}

std::unique_ptr<Recipient> ParsePluginRecipient(std::string_view text) {
  const std::optional<std::string> name = PluginNameOfRecipient(text);
  if (!name) throw OwnError("This is not a plugin recipient (age1NAME1…).");
  // The name is checked first, so an invalid one is reported as such even when the key is also
  // malformed.
  if (!IsValidPluginName(*name)) {
    throw OwnError(
        "The plugin name of this recipient is not valid: a plugin name has only "
        "letters, digits and \"-\", \"_\", \".\", \"+\".");
  }
  try {
    // The decoded value is discarded: decoding only checks the text's bech32 form, and the text
    // itself is kept as given.
    Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed plugin recipient for " + ProgramOf(*name) + ": " + error.Message() +
                   ".");
  }
  return std::make_unique<PluginRecipient>(*name, std::string(text));
}

std::unique_ptr<Identity> ParsePluginIdentity(std::string_view text) {
  const std::optional<std::string> name = PluginNameOfIdentity(text);
  if (!name) throw OwnError("This is not a plugin identity (AGE-PLUGIN-NAME-1…).");
  if (!IsValidPluginName(*name)) {
    throw OwnError(
        "The plugin name of this identity is not valid: a plugin name has only "
        "letters, digits and \"-\", \"_\", \".\", \"+\".");
  }
  try {
    Bech32Decode(text);
  } catch (const Error& error) {
    throw OwnError("Malformed plugin identity for " + ProgramOf(*name) + ": " + error.Message() +
                   ".");
  }
  return std::make_unique<PluginIdentity>(*name, text);
}

std::unique_ptr<Identity> PluginDefaultIdentity(std::string_view name) {
  if (!IsValidPluginName(name)) {
    // Printable is used because an invalid name may hold control bytes.
    throw OwnError("\"" + Printable(name) +
                   "\" is not a plugin name: a plugin name has only letters, digits and \"-\", "
                   "\"_\", \".\", \"+\".");
  }
  // The human-readable part is the name upper-cased between "AGE-PLUGIN-" and "-"; with no data,
  // the encoded text is parsed back, so it passes the same checks as a typed identity.
  std::string hrp = "AGE-PLUGIN-";
  for (char c : name) hrp.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  hrp += "-";
  const SecretBytes text = Bech32Encode(hrp, {}, true);
  return ParsePluginIdentity(TextOf(text));
}

std::string StanzaReader::Line() {
  for (;;) {
    // start_ is the first unread byte of buffer_; lines are cut from there without moving the
    // rest.
    const std::size_t end = buffer_.find('\n', start_);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(start_, end - start_);
      start_ = end + 1;
      // Once more than kMaxPluginLine consumed bytes have built up, they are wiped and dropped, so
      // the buffer does not keep everything read.
      if (start_ > kMaxPluginLine) {
        SecureWipe(buffer_.data(), start_);
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return line;
    }
    // Checked before each read: an unfinished line of over 64 KiB ends the exchange, though the
    // last read may already have taken it somewhat past that.
    if (buffer_.size() - start_ > kMaxPluginLine) {
      throw OwnError("wrote a line longer than " + std::to_string(kMaxPluginLine) + " bytes");
    }
    std::string more = channel_.Read();
    // An empty read is the end of the plugin's output; Ending adds how it ended when the channel
    // knows.
    if (more.empty()) {
      const std::string ending = channel_.Ending();
      throw OwnError("ended before finishing its exchange" +
                     (ending.empty() ? std::string() : " (it " + ending + ")"));
    }
    total_ += more.size();
    // total_ counts every byte read in the whole exchange; past kMaxPluginOutput (4 MiB, shown as
    // 4 by the shift) the exchange ends.
    if (total_ > kMaxPluginOutput) {
      throw OwnError("wrote more than " + std::to_string(kMaxPluginOutput >> 20) +
                     " MiB, far more than the protocol needs");
    }
    buffer_ += more;
    // The read chunk may hold a file key, so this copy is wiped once appended.
    SecureWipe(more.data(), more.size());
  }
}

Stanza StanzaReader::Next() {
  const std::string first = Line();
  // A stanza's first line must begin with "-> "; anything else from the plugin is an error.
  if (!StartsWith(first, kPrefix)) {
    throw OwnError("wrote something that is not a protocol message: \"" + Printable(first) + "\"");
  }
  Stanza stanza;
  std::string_view rest = std::string_view(first).substr(kPrefix.size());
  // Words are split on single spaces: a doubled or trailing space, or nothing after "-> ", yields
  // an empty word and is rejected. The first word is the type, the rest are args.
  while (true) {
    const std::size_t space = rest.find(' ');
    const std::string_view arg = rest.substr(0, space);
    if (arg.empty()) throw OwnError("wrote a message with an empty argument");
    if (!IsStanzaWord(arg)) {
      throw OwnError("wrote a message with an argument that is not visible ASCII: \"" +
                     Printable(arg) + "\"");
    }
    if (stanza.type.empty()) {
      stanza.type = arg;
    } else {
      stanza.args.emplace_back(arg);
    }
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  // Body lines continue while each is exactly 64 characters; the first shorter one, possibly
  // empty, ends the body, matching what CommandText writes. A line over 64 characters, or one
  // DecodeBase64 rejects, is an error.
  for (;;) {
    std::string line = Line();
    std::optional<Bytes> bytes = DecodeBase64(line);
    if (!bytes || line.size() > kColumns) {
      throw OwnError("wrote a message whose body is not canonical base64 in 64-column lines");
    }
    stanza.body.insert(stanza.body.end(), bytes->begin(), bytes->end());
    SecureWipe(bytes->data(), bytes->size());
    SecureWipe(line.data(), line.size());
    if (line.size() < kColumns) break;
  }
  return stanza;
}

std::string EncodeStanza(const Stanza& stanza) {
  // The args are viewed, not copied, while CommandText builds the text.
  std::vector<std::string_view> args(stanza.args.begin(), stanza.args.end());
  const SecretBytes text = CommandText(stanza.type, args, stanza.body);
  return std::string(TextOf(text));
}

std::vector<Stanza> WrapWithPlugin(PluginChannel& channel, const PluginUi& ui,
                                   const std::string& name,
                                   const std::vector<std::string>& recipients,
                                   const std::vector<std::string>& identities,
                                   const FileKey& file_key, std::vector<std::string>& labels) {
  // Phase one is sent whole before anything is read: recipients, identities, a request for labels,
  // the file key, then "done".
  return Exchange(name, [&] {
    for (const std::string& recipient : recipients) Reply(channel, "add-recipient", {recipient});
    for (const std::string& identity : identities) Reply(channel, "add-identity", {identity});
    Reply(channel, "extension-labels");
    // The file key is the body of "wrap-file-key"; as the only file sent, it is file 0 in the
    // plugin's replies.
    Reply(channel, "wrap-file-key", {}, file_key);
    Reply(channel, "done");
    StanzaReader reader(channel);
    std::vector<Stanza> stanzas;
    bool labelled = false;
    for (;;) {
      Stanza command = reader.Next();
      if (command.type == "done") break;
      if (HandleRequest(channel, ui, name, command)) continue;
      if (command.type == "recipient-stanza") {
        // args[0] is the file index and must be "0"; at least one more arg, the stanza type, is
        // required, so command.args[0] is still valid after the erase.
        if (command.args.size() < 2 || command.args[0] != "0") {
          throw ProtocolError(name, "sent a recipient stanza for a file it was not given");
        }
        command.args.erase(command.args.begin());
        if (command.args[0] == "scrypt") {
          throw ProtocolError(name,
                              "returned a passphrase (scrypt) stanza, which a plugin may not: a "
                              "file with it would be unreadable to its other recipients");
        }
        Stanza stanza{command.args[0],
                      {command.args.begin() + 1, command.args.end()},
                      std::move(command.body)};
        stanzas.push_back(std::move(stanza));
        Reply(channel, "ok");
      } else if (command.type == "labels") {
        // A sorted copy lets adjacent_find spot a repeated label while labels keeps the plugin's
        // order.
        std::vector<std::string> sorted = command.args;
        std::sort(sorted.begin(), sorted.end());
        if (labelled || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
          throw ProtocolError(name, "sent its labels twice, or a label twice");
        }
        labelled = true;
        labels = command.args;
        Reply(channel, "ok");
      } else {
        // Unknown commands are answered "unsupported" and the exchange goes on.
        Reply(channel, "unsupported");
      }
    }
    // A "done" with no stanza is an error, so a returned vector is never empty.
    if (stanzas.empty()) throw ProtocolError(name, "finished without wrapping the file key");
    return stanzas;
  });
}

std::optional<FileKey> UnwrapWithPlugin(PluginChannel& channel, const PluginUi& ui,
                                        const std::string& name,
                                        const std::vector<std::string>& identities,
                                        std::span<const Stanza> stanzas) {
  return Exchange(name, [&]() -> std::optional<FileKey> {
    for (const std::string& identity : identities) Reply(channel, "add-identity", {identity});
    for (const Stanza& stanza : stanzas) {
      // Each stanza is sent as one for file 0, its own type and args after the index, with its
      // body.
      std::vector<std::string_view> args = {"0", stanza.type};
      args.insert(args.end(), stanza.args.begin(), stanza.args.end());
      Reply(channel, "recipient-stanza", args, stanza.body);
    }
    Reply(channel, "done");
    StanzaReader reader(channel);
    std::optional<FileKey> file_key;
    for (;;) {
      Stanza command = reader.Next();
      if (command.type == "done") break;
      if (HandleRequest(channel, ui, name, command)) continue;
      if (command.type == "file-key") {
        // Only one file key is accepted: exactly the arg "0", a body of kFileKeySize bytes, and
        // none received before; a malformed body is wiped before the error is thrown.
        const bool well_formed = command.args.size() == 1 && command.args[0] == "0" &&
                                 command.body.size() == kFileKeySize && !file_key;
        if (!well_formed) {
          SecureWipe(command.body.data(), command.body.size());
          throw ProtocolError(name,
                              "sent a malformed file key, or one for a file it was not given");
        }
        file_key.emplace();
        std::copy(command.body.begin(), command.body.end(), file_key->begin());
        SecureWipe(command.body.data(), command.body.size());
        Reply(channel, "ok");
      } else {
        Reply(channel, "unsupported");
      }
    }
    // nullopt when the plugin sent "done" without a file key.
    return file_key;
  });
}

}  // namespace encdec::age
