#pragma once

// The client side of age's plugin protocol (recipient-v1 and identity-v1):
// recipients "age1NAME1…" and identities "AGE-PLUGIN-NAME-1…" are handled by
// the program age-plugin-NAME, which speaks in age stanzas over its standard
// input and output. The exchange is pure code over a PluginChannel; starting
// the program is left to whoever sets the plugin host (see SetPluginHost).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/age/recipients/keys.h"

namespace encdec::age {

// Bytes to and from a running plugin.
class PluginChannel {
 public:
  virtual ~PluginChannel() = default;
  // Throws Error when the plugin no longer reads.
  virtual void Write(std::string_view bytes) = 0;
  // Some bytes the plugin wrote, or empty at the end of its output. Throws
  // Error when it says nothing for too long.
  virtual std::string Read() = 0;
  // How the plugin ended, for messages ("exited with status 1", "was killed
  // by signal 11"), after its output has ended; empty if unknown.
  virtual std::string Ending() = 0;
};

// What a plugin may ask of the user. Each may be left unset: the plugin is
// then told the request failed.
struct PluginUi {
  // Shows a message; false when it cannot be shown.
  std::function<bool(const std::string& plugin, const std::string& message)> message;
  // Asks a yes/no question: true for yes, false for no, nullopt when it
  // cannot be asked. no may be empty (only a yes button).
  std::function<std::optional<bool>(const std::string& plugin, const std::string& message,
                                    const std::string& yes, const std::string& no)>
      confirm;
  // Asks for a secret (a PIN), or a public value; nullopt when it cannot.
  std::function<std::optional<SecretBytes>(const std::string& plugin, const std::string& message)>
      request_secret;
  std::function<std::optional<std::string>(const std::string& plugin, const std::string& message)>
      request_public;
};

// Starts age-plugin-NAME with --age-plugin=STATE_MACHINE.
using PluginLauncher = std::function<std::unique_ptr<PluginChannel>(
    const std::string& name, const std::string& state_machine)>;

struct PluginHost {
  PluginLauncher launch;
  PluginUi ui;
};

// Sets how plugins are started and talk to the user, for the whole program
// (before any plugin recipient or identity is used).
void SetPluginHost(PluginHost host);

// Whether name is a plugin name age accepts: not empty, only ASCII letters,
// digits and "-", "_", ".", "+" — nothing that could make age-plugin-NAME
// name a program elsewhere (no path separator).
bool IsValidPluginName(std::string_view name);

// The plugin name of a recipient "age1NAME1…" or identity "AGE-PLUGIN-NAME-1…",
// or nullopt when text is neither.
std::optional<std::string> PluginNameOfRecipient(std::string_view text);
std::optional<std::string> PluginNameOfIdentity(std::string_view text);

// Recipient and identity objects for plugin keys; throw Error for a
// malformed key or a name that is not a valid plugin name.
std::unique_ptr<Recipient> ParsePluginRecipient(std::string_view text);
std::unique_ptr<Identity> ParsePluginIdentity(std::string_view text);
// The identity AGE-PLUGIN-NAME-1 with no data: whatever key the plugin
// finds by itself (age -j NAME).
std::unique_ptr<Identity> PluginDefaultIdentity(std::string_view name);

// The two exchanges, over a channel already started with the state machine's
// flag. Throw Error for a plugin that misbehaves, reports an error or ends
// early. For recipient-v1, labels receives the labels the plugin states.
std::vector<Stanza> WrapWithPlugin(PluginChannel& channel, const PluginUi& ui,
                                   const std::string& name,
                                   const std::vector<std::string>& recipients,
                                   const std::vector<std::string>& identities,
                                   const FileKey& file_key, std::vector<std::string>& labels);
std::optional<FileKey> UnwrapWithPlugin(PluginChannel& channel, const PluginUi& ui,
                                        const std::string& name,
                                        const std::vector<std::string>& identities,
                                        std::span<const Stanza> stanzas);

// Limits on what a plugin may send: a longer line or more bytes in all end
// the exchange (a plugin flooding its output is not read without bound).
inline constexpr std::size_t kMaxPluginLine = 64 * 1024;
inline constexpr std::size_t kMaxPluginOutput = 4 * 1024 * 1024;

// Reads stanzas from bytes as they come (the plugin protocol's framing).
class StanzaReader {
 public:
  explicit StanzaReader(PluginChannel& channel) : channel_(channel) {}
  // What was read may hold a file key: wiped.
  ~StanzaReader() { SecureWipe(buffer_.data(), buffer_.size()); }
  StanzaReader(const StanzaReader&) = delete;
  StanzaReader& operator=(const StanzaReader&) = delete;
  // The next stanza; throws Error at a malformed one or the end of output.
  Stanza Next();

 private:
  std::string Line();
  PluginChannel& channel_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t total_ = 0;
};

// A stanza in the protocol's text form.
std::string EncodeStanza(const Stanza& stanza);

}  // namespace encdec::age
