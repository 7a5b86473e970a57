// The plugin protocol's framing and state machines over a scripted channel.
#include "formats/age/plugin/plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/error.h"
#include "formats/age/format/base64.h"
#include "testing/errors.h"

namespace encdec::age {
namespace {

// A plugin that writes a fixed script, in small pieces, and records what it
// is sent.
class ScriptedPlugin final : public PluginChannel {
 public:
  explicit ScriptedPlugin(std::string script) : script_(std::move(script)) {}
  void Write(std::string_view bytes) override { sent += bytes; }
  std::string Read() override {
    const std::string piece = script_.substr(0, 5);
    script_.erase(0, piece.size());
    return piece;
  }
  std::string Ending() override { return "exited with status 1"; }
  std::string sent;

 private:
  std::string script_;
};

std::string B64(std::string_view text) {
  return EncodeBase64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

using encdec::testing::MessageOf;

TEST(PluginFraming, StanzasAreWrittenAsInTheAgeHeader) {
  const std::pair<Stanza, std::string> kCases[] = {
      {{"done", {}, {}}, "-> done\n\n"},
      {{"msg", {}, Bytes{'h', 'i'}}, "-> msg\naGk\n"},
      {{"ok", {"yes"}, {}}, "-> ok yes\n\n"},
      // 48 bytes fill a line of 64 characters: an empty line ends the body.
      {{"x", {"a", "b"}, Bytes(48, 0)}, "-> x a b\n" + std::string(64, 'A') + "\n\n"},
      {{"x", {}, Bytes(49, 0)}, "-> x\n" + std::string(64, 'A') + "\nAA\n"},
  };
  for (const auto& [stanza, text] : kCases) {
    EXPECT_EQ(EncodeStanza(stanza), text);
    ScriptedPlugin plugin(text);
    StanzaReader reader(plugin);
    const Stanza read = reader.Next();
    EXPECT_EQ(read.type, stanza.type);
    EXPECT_EQ(read.args, stanza.args);
    EXPECT_EQ(read.body, stanza.body);
  }
}

TEST(PluginFraming, MalformedOutputIsRefused) {
  const std::pair<std::string, std::string> kCases[] = {
      {"hello\n", "not a protocol message"},
      {"-> a  b\n\n", "empty argument"},
      {"-> a\naGk=\n", "canonical base64"},
      {"-> a\n" + std::string(65, 'A') + "\n", "canonical base64"},
      {"-> a\n" + std::string(64, 'A') + "\n", "ended before finishing its exchange (it exited"},
      {"-> " + std::string(kMaxPluginLine + 10, 'a') + "\n", "longer than"},
  };
  for (const auto& [script, reason] : kCases) {
    ScriptedPlugin plugin(script);
    StanzaReader reader(plugin);
    EXPECT_NE(MessageOf([&] { reader.Next(); }).find(reason), std::string::npos) << reason;
  }
}

// Phase 1 as the protocol's example shows it; phase 2's requests answered,
// unknown commands answered "unsupported".
TEST(PluginExchange, RecipientV1) {
  FileKey file_key{};
  file_key[0] = 7;
  const std::string script = "-> frobnicate\n\n-> msg\n" + B64("Touch") +
                             "\n-> recipient-stanza 0 X25519 c2hhcmU\n" +
                             EncodeBase64(Bytes(32, 1)) + "\n-> labels postquantum\n\n-> done\n\n";
  ScriptedPlugin plugin(script);
  PluginUi ui;
  std::vector<std::string> shown;
  ui.message = [&](const std::string& name, const std::string& text) {
    shown.push_back(name + ": " + text);
    return true;
  };
  std::vector<std::string> labels;
  const std::vector<Stanza> stanzas =
      WrapWithPlugin(plugin, ui, "test", {"age1test1xyz"}, {}, file_key, labels);
  EXPECT_EQ(plugin.sent,
            "-> add-recipient age1test1xyz\n\n-> extension-labels\n\n"
            "-> wrap-file-key\n" +
                EncodeBase64(file_key) +
                "\n-> done\n\n-> unsupported\n\n-> ok\n\n-> ok\n\n-> ok\n\n");
  ASSERT_EQ(stanzas.size(), 1u);
  EXPECT_EQ(stanzas[0].type, "X25519");
  EXPECT_EQ(stanzas[0].args, std::vector<std::string>{"c2hhcmU"});
  EXPECT_EQ(stanzas[0].body, Bytes(32, 1));
  EXPECT_EQ(labels, std::vector<std::string>{"postquantum"});
  EXPECT_EQ(shown, std::vector<std::string>{"test: Touch"});
}

TEST(PluginExchange, IdentityV1) {
  const std::vector<Stanza> header = {{"X25519", {"c2hhcmU"}, Bytes(32, 2)}};
  const Bytes key(16, 9);
  struct Case {
    std::string script;
    std::string reason;  // empty: succeeds
    bool has_key;
  };
  const Case kCases[] = {
      {"-> request-secret\n" + B64("PIN") + "\n-> file-key 0\n" + EncodeBase64(key) +
           "\n-> done\n\n",
       "", true},
      {"-> done\n\n", "", false},
      {"-> file-key 1\n" + EncodeBase64(key) + "\n-> done\n\n", "a file it was not given", false},
      {"-> file-key 0\nAAAA\n-> done\n\n", "malformed file key", false},
      {"-> error internal\n" + B64("no card") + "\n", "reported an error (internal): no card",
       false},
      {"-> msg\n" + B64("x") + "\n", "ended before finishing", false},
  };
  for (const Case& c : kCases) {
    ScriptedPlugin plugin(c.script);
    PluginUi ui;
    ui.request_secret = [](const std::string&, const std::string&) {
      return std::optional<SecretBytes>(SecretBytes{'1', '2', '3', '4'});
    };
    std::optional<FileKey> unwrapped;
    const std::string message = MessageOf(
        [&] { unwrapped = UnwrapWithPlugin(plugin, ui, "test", {"AGE-PLUGIN-TEST-1X"}, header); });
    if (c.reason.empty()) {
      EXPECT_EQ(message, "(no error)");
      EXPECT_EQ(unwrapped.has_value(), c.has_key);
      if (unwrapped) {
        EXPECT_TRUE(std::equal(key.begin(), key.end(), unwrapped->begin()));
      }
    } else {
      EXPECT_NE(message.find("The plugin age-plugin-test "), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(plugin.sent.substr(0, 86),
              "-> add-identity AGE-PLUGIN-TEST-1X\n\n"
              "-> recipient-stanza 0 X25519 c2hhcmU\n" +
                  EncodeBase64(Bytes(32, 2)).substr(0, 13));
  }
}

TEST(PluginNames, OnlyLettersDigitsAndFourMarks) {
  EXPECT_TRUE(IsValidPluginName("yubikey"));
  EXPECT_TRUE(IsValidPluginName("fido2-hmac_x.y+z"));
  for (const std::string bad : {"", "a/b", "..\\x", "a b", "a;b", "a\nb", "ä"}) {
    EXPECT_FALSE(IsValidPluginName(bad)) << bad;
  }
  EXPECT_EQ(PluginNameOfRecipient("age1yubikey1qqqq"), "yubikey");
  EXPECT_EQ(PluginNameOfIdentity("AGE-PLUGIN-YUBIKEY-1QQQ"), "yubikey");
  // Native kinds are not plugins.
  EXPECT_EQ(PluginNameOfRecipient("age1pq1qqqq"), std::nullopt);
  EXPECT_EQ(PluginNameOfRecipient("age1qqqq"), std::nullopt);
}

}  // namespace
}  // namespace encdec::age
