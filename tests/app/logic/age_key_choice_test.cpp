// The age keys chosen in the window, on the fake toolkit: what the status
// line and the indicator beside the password box say of them.
#include "app/age_key_choice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "formats/age/recipients/keys.h"
#include "testing/fake_toolkit.h"
#include "testing/sandbox.h"

namespace encdec::app {
namespace {

TEST(AgeKeyChoice, SaysWhatAgeUsesAsKeysAreChosenAndForgotten) {
  testing::Sandbox box;
  const age::X25519Identity identity = age::X25519Identity::Generate();
  // The recipients file holds two recipients, one of them for the identity below, which is why the
  // texts say "2 recipients".
  const auto recipients =
      box.Write("keys.txt", identity.ToRecipient().Encode() + "\n" +
                                age::X25519Identity::Generate().ToRecipient().Encode() + "\n");
  // The identity file is the text that IdentityFileText makes for the identity, written out as
  // me.key.
  const SecretBytes key = age::IdentityFileText(identity, std::chrono::system_clock::now());
  const auto identities = box.Write("me.key", std::string(key.begin(), key.end()));
  fake::FakeToolkit toolkit;
  AgeKeyChoice keys(toolkit);
  // The steps run in order on one AgeKeyChoice, so each step's expected texts include what the
  // earlier steps chose.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::u16string indicator;
    std::u16string line;
  };
  const Step steps[] = {
      {"nothing chosen", [] {}, u"age uses: Passphrase (the password box)", u""},
      {"a cancelled dialog", [&] { EXPECT_FALSE(keys.Pick(true)); },
       u"age uses: Passphrase (the password box)", u""},
      {"recipients",
       [&] {
         // The fake open dialog answers with this file; Pick(true) chooses recipients here, and
         // Pick(false) an identity below.
         toolkit.open_answers = {recipients};
         EXPECT_TRUE(keys.Pick(true));
       },
       u"age uses: 2 recipients: keys.txt", u"age keys: encrypting to 2 recipients of 'keys.txt'"},
      {"and an identity",
       [&] {
         toolkit.open_answers = {identities};
         EXPECT_TRUE(keys.Pick(false));
       },
       u"age uses: 2 recipients: keys.txt; identity: me.key",
       u"age keys: encrypting to 2 recipients of 'keys.txt', decrypting with 'me.key'"},
      {"a file that holds no keys",
       [&] {
         toolkit.open_answers = {box.Write("notes.txt", "not a key\n")};
         // A file with no keys makes Pick fail with one message box and leaves the earlier choices
         // as they were.
         EXPECT_FALSE(keys.Pick(true));
         EXPECT_EQ(toolkit.boxes.size(), 1u);
       },
       u"age uses: 2 recipients: keys.txt; identity: me.key",
       u"age keys: encrypting to 2 recipients of 'keys.txt', decrypting with 'me.key'"},
      {"forgotten", [&] { keys.Forget(); }, u"age uses: Passphrase (the password box)", u""},
  };
  for (const Step& step : steps) {
    // Labels any failure below with the step's name.
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(keys.Indicator(), step.indicator);
    EXPECT_EQ(keys.Line(), step.line);
  }
  // After Forget, no keys at all remain chosen.
  EXPECT_FALSE(keys.Any());
}

}  // namespace
}  // namespace encdec::app
