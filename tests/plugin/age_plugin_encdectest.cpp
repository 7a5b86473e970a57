// age-plugin-encdectest: an age plugin for the tests. Its keys are X25519
// keys under plugin names (recipient "age1encdectest1…", identity
// "AGE-PLUGIN-ENCDECTEST-1…"), and it wraps file keys as native X25519
// stanzas, so that what it makes can also be checked with the plain key.
// AGE_PLUGIN_ENCDECTEST_MODE makes it misbehave or ask things: hang, crash,
// garbage, flood, unknown, confirm, secret, labels, msg, error; when
// wrapping, ctlarg (a stanza argument with a control byte) and scrypt (a
// passphrase stanza beside its own); trickle (a byte every 0.3 seconds, for
// ever), orphan (leaves a child holding its output open, then dies), and
// environment (reports, as an error, its variables and descriptors). Its default
// identity (age -j encdectest) is the key in AGE_PLUGIN_ENCDECTEST_DEFAULT.
//
//   age-plugin-encdectest --generate   prints the recipient, the identity and
//                                      the same key as AGE-SECRET-KEY-1…
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/plugin/plugin.h"
#include "formats/age/recipients/keys.h"

extern char** environ;

namespace {

using namespace encdec;
using namespace encdec::age;

constexpr std::string_view kRecipientHrp = "age1encdectest";
constexpr std::string_view kIdentityHrp = "AGE-PLUGIN-ENCDECTEST-";

class Stdio final : public PluginChannel {
 public:
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (sent <= 0) std::exit(5);
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  std::string Read() override {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    return got <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
  }
  std::string Ending() override { return ""; }
};

std::string Mode() {
  const char* mode = std::getenv("AGE_PLUGIN_ENCDECTEST_MODE");
  return mode != nullptr ? mode : "";
}

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string AsString(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void Send(Stdio& io, const std::string& type, std::vector<std::string> args = {}, Bytes body = {}) {
  io.Write(EncodeStanza(Stanza{type, std::move(args), std::move(body)}));
}

// Sends a request and returns the client's response.
Stanza Ask(Stdio& io, StanzaReader& reader, const std::string& type,
           std::vector<std::string> args = {}, Bytes body = {}) {
  Send(io, type, std::move(args), std::move(body));
  return reader.Next();
}

// Fails the exchange with an internal error and ends.
[[noreturn]] void Refuse(Stdio& io, StanzaReader& reader, const std::string& why) {
  Ask(io, reader, "error", {"internal"}, Text(why));
  Send(io, "done");
  std::exit(0);
}

// The variables whose names start with ENCDEC, and the descriptors open
// beyond the standard three, for a test to see what reached the plugin.
std::string WhatItInherited() {
  std::string seen = "variables:";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with("ENCDEC")) seen.append(" ").append(*variable);
  }
  seen += " descriptors:";
  for (int fd = 3; fd < 256; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) seen.append(" ").append(std::to_string(fd));
  }
  return seen;
}

// Writes pid to the file AGE_PLUGIN_ENCDECTEST_PIDS names, if any, a line
// each: a test then sees whether the process is still there.
void NotePid(pid_t pid) {
  if (const char* file = std::getenv("AGE_PLUGIN_ENCDECTEST_PIDS")) {
    std::ofstream(file, std::ios::app) << pid << '\n';
  }
}

// Whatever the mode asks for before the real work.
void Misbehave(Stdio& io, StanzaReader& reader, bool wrapping) {
  const std::string mode = Mode();
  NotePid(::getpid());
  if (mode == "hang") std::this_thread::sleep_for(std::chrono::hours(1));
  if (mode == "crash") std::abort();
  if (mode == "garbage") {
    io.Write("this is not an age stanza\n");
    std::exit(0);
  }
  if (mode == "flood") {
    const std::string block(65536, 'A');
    for (;;) io.Write(block);
  }
  if (mode == "unknown") {
    if (Ask(io, reader, "frobnicate", {"grease"}, Text("?")).type != "unsupported") std::exit(4);
  }
  if (mode == "msg") {
    if (Ask(io, reader, "msg", {}, Text("Touch the test key")).type != "ok") std::exit(4);
  }
  if (mode == "confirm") {
    const Stanza answer =
        Ask(io, reader, "confirm", {EncodeBase64(Text("Use it")), EncodeBase64(Text("Skip"))},
            Text("Use the test key?"));
    if (answer.type != "ok" || answer.args != std::vector<std::string>{"yes"}) {
      Refuse(io, reader, "the test key was not confirmed");
    }
  }
  if (mode == "secret") {
    const Stanza answer = Ask(io, reader, "request-secret", {}, Text("PIN of the test key"));
    if (answer.type != "ok" || AsString(answer.body) != "1234") {
      Refuse(io, reader, "wrong PIN for the test key");
    }
  }
  if (mode == "error") Refuse(io, reader, "the test key is unavailable");
  if (mode == "trickle") {
    for (;;) {
      io.Write("-");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  if (mode == "orphan") {
    // The child keeps the plugin's output open, silent, after the plugin ends.
    const pid_t child = ::fork();
    if (child == 0) {
      std::this_thread::sleep_for(std::chrono::hours(1));
      std::_Exit(0);
    }
    NotePid(child);
    std::abort();
  }
  if (mode == "environment") Refuse(io, reader, WhatItInherited());
  if (mode == "labels" && wrapping) {
    if (Ask(io, reader, "labels", {"postquantum"}).type != "ok") std::exit(4);
  }
}

PublicKey RecipientKey(const std::string& text) {
  const Bech32 decoded = Bech32Decode(text);
  PublicKey key;
  std::copy(decoded.data.begin(), decoded.data.end(), key.begin());
  return key;
}

// The identity's key; the default identity (no data) stands for the key in
// AGE_PLUGIN_ENCDECTEST_DEFAULT, as a hardware key's plugin finds its key.
X25519Identity IdentityKey(const std::string& text) {
  const Bech32 decoded = Bech32Decode(text);
  if (decoded.data.empty()) {
    const char* fallback = std::getenv("AGE_PLUGIN_ENCDECTEST_DEFAULT");
    return X25519Identity::Parse(fallback != nullptr ? fallback : "");
  }
  const SecretBytes native = Bech32Encode("AGE-SECRET-KEY-", decoded.data, true);
  return X25519Identity::Parse(
      std::string_view(reinterpret_cast<const char*>(native.data()), native.size()));
}

int Wrap() {
  Stdio io;
  StanzaReader reader(io);
  std::vector<std::string> recipients;
  std::vector<Bytes> file_keys;
  for (Stanza command = reader.Next(); command.type != "done"; command = reader.Next()) {
    if (command.type == "add-recipient") recipients.push_back(command.args.at(0));
    if (command.type == "wrap-file-key") file_keys.push_back(command.body);
  }
  Misbehave(io, reader, true);
  for (std::size_t index = 0; index < file_keys.size(); ++index) {
    FileKey file_key;
    std::copy(file_keys[index].begin(), file_keys[index].end(), file_key.begin());
    for (const std::string& recipient : recipients) {
      for (Stanza& stanza : X25519Recipient(RecipientKey(recipient)).Wrap(file_key)) {
        std::vector<std::string> args = {std::to_string(index), stanza.type};
        args.insert(args.end(), stanza.args.begin(), stanza.args.end());
        if (Mode() == "ctlarg") args.back() += "\x01";
        if (Ask(io, reader, "recipient-stanza", args, stanza.body).type != "ok") return 4;
      }
      if (Mode() == "scrypt") {
        const std::vector<std::string> args = {std::to_string(index), "scrypt",
                                               EncodeBase64(Bytes(16, 7)), "10"};
        if (Ask(io, reader, "recipient-stanza", args, Bytes(32, 7)).type != "ok") return 4;
      }
    }
  }
  Send(io, "done");
  return 0;
}

int Unwrap() {
  Stdio io;
  StanzaReader reader(io);
  std::vector<std::string> identities;
  std::vector<Stanza> stanzas;
  for (Stanza command = reader.Next(); command.type != "done"; command = reader.Next()) {
    if (command.type == "add-identity") identities.push_back(command.args.at(0));
    if (command.type == "recipient-stanza" && command.args.size() >= 2) {
      stanzas.push_back(
          Stanza{command.args[1], {command.args.begin() + 2, command.args.end()}, command.body});
    }
  }
  Misbehave(io, reader, false);
  for (const std::string& identity : identities) {
    if (std::optional<FileKey> file_key = IdentityKey(identity).Unwrap(stanzas)) {
      if (Ask(io, reader, "file-key", {"0"}, Bytes(file_key->begin(), file_key->end())).type !=
          "ok") {
        return 4;
      }
      break;
    }
  }
  Send(io, "done");
  return 0;
}

int Generate() {
  const X25519Identity identity = X25519Identity::Generate();
  const SecretBytes native = identity.Encode();
  const Bech32 secret =
      Bech32Decode(std::string_view(reinterpret_cast<const char*>(native.data()), native.size()));
  const SecretBytes recipient =
      Bech32Encode(kRecipientHrp, identity.ToRecipient().PublicKeyBytes(), false);
  const SecretBytes plugin_identity = Bech32Encode(kIdentityHrp, secret.data, true);
  std::cout << AsString(recipient) << '\n'
            << AsString(plugin_identity) << '\n'
            << AsString(native) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string flag = argc > 1 ? argv[1] : "";
  try {
    if (flag == "--generate") return Generate();
    if (flag == "--age-plugin=recipient-v1") return Wrap();
    if (flag == "--age-plugin=identity-v1") return Unwrap();
  } catch (const encdec::Error& error) {
    std::cerr << "age-plugin-encdectest: " << error.Message() << '\n';
    return 3;
  }
  std::cerr << "age-plugin-encdectest: unknown state machine " << flag << '\n';
  return 2;
}
