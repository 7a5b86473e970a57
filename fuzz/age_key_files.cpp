// SSH keys and plugin responses from any bytes. Byte 0 chooses what the rest
// is: an SSH public key line, an SSH private key file, a recipients file, or
// what a plugin writes back during identity-v1 or recipient-v1. Each either
// succeeds or fails with an Error; nothing is read beyond its input, and a
// plugin's output never yields more than one file key.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "formats/age/key_files.h"
#include "formats/age/plugin/plugin.h"
#include "formats/age/ssh/ssh_keys.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace encdec;

// A plugin whose output is the fuzz input, in pieces; what it is sent is dropped.
class ReplayedPlugin final : public age::PluginChannel {
 public:
  explicit ReplayedPlugin(std::string_view output) : output_(output) {}
  void Write(std::string_view) override {}
  std::string Read() override {
    const std::size_t piece = std::min<std::size_t>(output_.size(), 1 + (calls_++ * 37) % 251);
    std::string bytes(output_.substr(0, piece));
    output_.remove_prefix(piece);
    return bytes;
  }
  std::string Ending() override { return "ended"; }

 private:
  std::string_view output_;
  std::size_t calls_ = 0;
};

age::PluginUi AnsweringUi() {
  age::PluginUi ui;
  ui.message = [](const std::string&, const std::string&) { return true; };
  ui.confirm = [](const std::string&, const std::string&, const std::string&, const std::string&) {
    return std::optional<bool>(true);
  };
  ui.request_secret = [](const std::string&, const std::string&) {
    return std::optional<SecretBytes>(SecretBytes{'1', '2'});
  };
  return ui;
}

void Exercise(std::uint8_t choice, std::string_view text) {
  const std::vector<age::Stanza> stanzas = {{"X25519", {"AAAA"}, Bytes(32)},
                                            {"ssh-ed25519", {"AAAAAA", "BBBB"}, Bytes(32)}};
  switch (choice % 5) {
    case 0:
      age::ParseSshRecipient(text);
      break;
    case 1: {
      // No passphrase is given: a protected key is parsed, never opened.
      const auto identity = age::ParseSshIdentity(text, "fuzz", {});
      identity->Unwrap(stanzas);
      break;
    }
    case 2:
      age::ParseRecipientsFile(text, "fuzz", [](const std::string&) {});
      break;
    case 3: {
      ReplayedPlugin plugin(text);
      age::UnwrapWithPlugin(plugin, AnsweringUi(), "fuzz", {"AGE-PLUGIN-FUZZ-1"}, stanzas);
      break;
    }
    case 4: {
      ReplayedPlugin plugin(text);
      std::vector<std::string> labels;
      const auto wrapped = age::WrapWithPlugin(plugin, AnsweringUi(), "fuzz", {"age1fuzz1"}, {},
                                               age::FileKey{}, labels);
      fuzz::Require(!wrapped.empty(), "a plugin's wrap succeeded without a stanza");
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    Exercise(data[0], text);
  } catch (const Error&) {
  }
  return 0;
}
