// "Convert to age…" in the window, on the migration engine, and the age item
// with key files of every kind: driven through the fake toolkit with the
// real algorithms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "ciphers/registry.h"
#include "formats/age/age.h"
#include "formats/age/recipients/keys.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "testing/fake_toolkit.h"
#include "testing/sandbox.h"
#include "testing/streams.h"
#include "text/codepage.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;
using fake::FakeToolkit;

std::string Letter(const std::string& topic) {
  std::string text;
  while (text.size() < 700)
    text += "A letter about " + topic + ", line " + std::to_string(text.size()) + ".\n";
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ConvertInWindowTest : public ::testing::Test {
 protected:
  ConvertInWindowTest() : identity_(age::X25519Identity::Generate()) {
    recipients_ = box_.Write("friends.txt", identity_.ToRecipient().Encode() + "\n");
    const SecretBytes text = age::IdentityFileText(identity_, std::chrono::system_clock::now());
    identities_ = box_.Write("me.key", std::string(text.begin(), text.end()));
    toolkit_.texts = {{Control::kPassword, u""}};
    form_.Load();
  }

  // A legacy file: content encrypted with the item under the password, its
  // plain original removed; renamed when a name is given.
  fs::path Legacy(const std::string& plain, const std::string& content, const char* item,
                  std::u16string_view password, const std::string& renamed = {}) {
    const fs::path source = box_.Write(plain, content);
    const Algorithm& algorithm = *FindAlgorithm(item);
    const Job job = PlanFileJob(Direction::kEncrypt, &algorithm, source);
    const PasswordForms forms(password);
    JobSettings settings;
    settings.password = &forms;
    RunJob(job, settings);
    fs::remove(source);
    if (renamed.empty()) return job.dest;
    fs::rename(job.dest, box_.Root() / renamed);
    return box_.Root() / renamed;
  }

  std::string OpenAge(const fs::path& file) {
    age::Decryptor decryptor({std::make_shared<age::X25519Identity>(identity_)});
    return testing::TextOf(
        testing::RunStream(decryptor, testing::BytesOf(testing::ReadFile(file))));
  }

  void Pick(Control keys, const fs::path& file) {
    toolkit_.open_answers = {file};
    toolkit_.Click(keys);
  }

  // Clicks Convert to age, and in its dialog chooses the sources, a password
  // list and a report; runs the conversion to its end.
  void Convert(std::vector<fs::path> sources, fs::path list = {}, fs::path report = {}) {
    toolkit_.conversion_answer = [=](ConversionChoice& choice) {
      choice.sources = sources;
      choice.password_list = list;
      choice.report = report;
      return true;
    };
    toolkit_.boxes.clear();
    toolkit_.Click(Control::kConvertFile);
    toolkit_.FinishBackground();
  }

  std::string Details() const {
    std::string all;
    for (const auto& box : toolkit_.boxes)
      all += Utf16ToUtf8(box.text + u"\n" + box.details) + "\n";
    return all;
  }

  testing::Sandbox box_;
  age::X25519Identity identity_;
  fs::path recipients_;
  fs::path identities_;
  FakeToolkit toolkit_;
  MainForm form_{toolkit_, Formats(), 1};
};

// A folder of several algorithms and two passwords, a renamed file, a plain
// file and an RC4 file under a password nobody gave: what can be shown right
// is converted, the rest is named with its reason, and the report says so.
TEST_F(ConvertInWindowTest, AFolderConvertsUnderEachPasswordOfTheListAndReportsTheRest) {
  box_.Folder("drive");
  box_.Folder("drive/old");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"first");
  Legacy("drive/old/b.txt", Letter("boats"), "Gost", u"second");
  Legacy("drive/c.txt", Letter("clocks"), "BlowFish", u"second", "drive/mystery");
  const fs::path lost = Legacy("drive/d.txt", Letter("doors"), "RC4", u"forgotten");
  box_.Write("drive/plain.txt", Letter("a plain note"));
  const fs::path list = box_.Write("passwords.txt", "second\n");
  const fs::path report = box_.Root() / "report.jsonl";

  Pick(Control::kAgeRecipients, recipients_);
  toolkit_.texts[Control::kPassword] = u"first";
  Convert({box_.Root() / "drive"}, list, report);

  EXPECT_EQ(OpenAge(box_.Root() / "drive/a.txt.age"), Letter("apples"));
  EXPECT_EQ(OpenAge(box_.Root() / "drive/old/b.txt.age"), Letter("boats"));
  EXPECT_EQ(OpenAge(box_.Root() / "drive/mystery.age"), Letter("clocks"));
  EXPECT_FALSE(fs::exists(box_.Root() / "drive/d.txt.age"))
      << "nothing sealed that is not shown right";
  EXPECT_EQ(toolkit_.status, u"3 done, 1 failed, 1 skipped (1 not encrypted)");
  ASSERT_EQ(toolkit_.boxes.size(), 1u);
  EXPECT_EQ(toolkit_.boxes[0].text, u"1 file could not be converted; nothing was written for it.");
  const std::string details = Utf16ToUtf8(toolkit_.boxes[0].details);
  EXPECT_NE(details.find(lost.string() + ": "), std::string::npos) << details;
  EXPECT_NE(details.find("Skipped: 1 not encrypted"), std::string::npos) << details;

  const std::vector<std::string> lines = Lines(testing::ReadFile(report));
  ASSERT_EQ(lines.size(), 5u);
  std::map<std::string, int> statuses;
  for (const std::string& line : lines) {
    for (const char* status : {"converted", "skipped", "failed"}) {
      if (line.find("\"status\":\"" + std::string(status) + "\"") != std::string::npos)
        ++statuses[status];
    }
    EXPECT_EQ(line.find("first"), std::string::npos) << "no password text in the report: " << line;
  }
  EXPECT_EQ(statuses,
            (std::map<std::string, int>{{"converted", 3}, {"skipped", 1}, {"failed", 1}}));
  const auto gost = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("b.txtGost.ENCRYPTED") != std::string::npos;
  });
  ASSERT_NE(gost, lines.end());
  EXPECT_NE(gost->find("\"password\":2"), std::string::npos) << *gost;
}

// A password the legacy files cannot have been written under, in the box or
// in the list, is refused once before any work, in the code page's words; the
// box's password, also the new files' passphrase, is refused so even when it
// holds half of a character.
TEST_F(ConvertInWindowTest, APasswordTheCodePageCannotCarryIsRefusedBeforeAnyWork) {
  box_.Folder("drive");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"pw");
  const std::u16string pi_refused =
      u"The password holds the character \u03C0 (U+03C0), which the Windows-1252 code page "
      u"cannot represent";
  struct Case {
    std::u16string password;
    std::string list;  // the password list's text; none when empty
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {u"a\u03C0", "", pi_refused},
      {u"a\xD800", "",
       u"The password holds the character (U+D800), which the Windows-1252 code page cannot "
       u"represent"},
      {u"pw", "second\n\xCF\x80\n", pi_refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.password) + " / " + c.list);
    toolkit_.texts[Control::kPassword] = c.password;
    Convert({box_.Root() / "drive"}, c.list.empty() ? fs::path() : box_.Write("list.txt", c.list));
    ASSERT_EQ(toolkit_.boxes.size(), 1u) << Details();
    EXPECT_EQ(toolkit_.boxes[0].text, c.message);
    EXPECT_EQ(toolkit_.boxes[0].icon, MessageIcon::kWarning);
    EXPECT_FALSE(fs::exists(box_.Root() / "drive/a.txt.age"));
  }
}

// A re-run finds what the first one did: with the identity chosen, each
// result is decrypted and compared, and one that no longer holds its source
// fails and is kept as it is.
TEST_F(ConvertInWindowTest, ARerunSkipsWhatIsConvertedAndKeepsAResultThatDoesNotMatch) {
  box_.Folder("drive");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"pw");
  Legacy("drive/b.txt", Letter("boats"), "SkipJack", u"pw");
  Pick(Control::kAgeRecipients, recipients_);
  toolkit_.texts[Control::kPassword] = u"pw";
  Convert({box_.Root() / "drive"});
  ASSERT_EQ(toolkit_.status, u"2 done, 0 failed, 0 skipped") << Details();

  // b's result now holds something else, sealed for the same recipient.
  age::Encryptor other({std::make_shared<age::X25519Recipient>(identity_.ToRecipient())},
                       age::Armor::kBinary);
  const Bytes sealed = testing::RunStream(other, testing::BytesOf("another text"));
  const fs::path b_result = box_.Root() / "drive/b.txt.age";
  box_.Write("drive/b.txt.age", std::string(sealed.begin(), sealed.end()));

  Pick(Control::kAgeIdentity, identities_);
  Convert({box_.Root() / "drive"});
  EXPECT_EQ(toolkit_.status,
            u"0 done, 1 failed, 3 skipped (1 already converted, 2 not taken by name)")
      << Details();
  EXPECT_EQ(OpenAge(b_result), "another text") << "an existing result is never replaced";
  EXPECT_NE(Details().find("b.txtSkipJack.ENCRYPTED"), std::string::npos) << Details();
}

// Two sources that want one name get distinct ones by the command line's
// rule, and a run converts both.
TEST_F(ConvertInWindowTest, CollidingResultNamesAreToldApart) {
  box_.Folder("drive");
  Legacy("drive/copyright", "Copyright (c) BlowFish's era\n", "BlowFish", u"pw");
  Legacy("drive/copyright", "Copyright (c) Gost's era\n", "Gost", u"pw");
  Pick(Control::kAgeRecipients, recipients_);
  toolkit_.texts[Control::kPassword] = u"pw";
  Convert({box_.Root() / "drive"});
  EXPECT_EQ(toolkit_.status, u"2 done, 0 failed, 0 skipped") << Details();
  EXPECT_EQ(OpenAge(box_.Root() / "drive/copyright.age"), "Copyright (c) BlowFish's era\n");
  EXPECT_EQ(OpenAge(box_.Root() / "drive/copyright.Gost.age"), "Copyright (c) Gost's era\n");
}

// What cannot work is refused before anything is done, with what to do.
TEST_F(ConvertInWindowTest, WhatCannotWorkIsRefusedBeforeAnyFileIsTouched) {
  box_.Folder("drive");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"pw");
  const fs::path empty_line = box_.Write("gaps.txt", "one\n\ntwo\n");
  struct Case {
    const char* name;
    std::u16string password;
    fs::path list;
    fs::path report;
    std::string says;
  };
  const Case cases[] = {
      {"an empty line in the list", u"pw", empty_line, {}, "line 2 of"},
      {"a list that does not exist", u"pw", box_.Root() / "none.txt", {}, "Cannot open"},
      {"a report in a missing folder", u"pw", {}, box_.Root() / "no/report.jsonl", "report"},
      {"no password at all", u"", {}, {}, "Type a password"},
  };
  Pick(Control::kAgeRecipients, recipients_);
  const auto before = box_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_.texts[Control::kPassword] = c.password;
    Convert({box_.Root() / "drive"}, c.list, c.report);
    EXPECT_FALSE(form_.Busy());
    ASSERT_EQ(toolkit_.boxes.size(), 1u);
    EXPECT_NE(Details().find(c.says), std::string::npos) << Details();
    EXPECT_EQ(box_.Snapshot(), before);
  }
}

// The dialog opens with the files waiting (given on the command line) or
// dropped; Cancel in it starts nothing and the files wait on.
TEST_F(ConvertInWindowTest, TheDialogStartsWithTheWaitingFilesAndCancelStartsNothing) {
  const fs::path a = Legacy("a.txt", Letter("apples"), "Tea", u"pw");
  form_.OfferFiles({a});
  toolkit_.texts[Control::kPassword] = u"pw";
  toolkit_.Click(Control::kConvertFile);  // no answer set: the user cancels
  ASSERT_EQ(toolkit_.conversion_asked.size(), 1u);
  EXPECT_EQ(toolkit_.conversion_asked[0].sources, std::vector<fs::path>{a});
  EXPECT_FALSE(toolkit_.WorkPending());

  Pick(Control::kAgeRecipients, recipients_);
  Convert({a});
  ASSERT_EQ(toolkit_.status, u"1 done, 0 failed, 0 skipped") << Details();
  EXPECT_EQ(toolkit_.conversion_asked.back().sources, std::vector<fs::path>{a}) << "still waiting";
  EXPECT_EQ(OpenAge(box_.Root() / "a.txt.age"), Letter("apples"));

  box_.Folder("dropped");
  Legacy("dropped/b.txt", Letter("boats"), "Gost", u"pw");
  toolkit_.ask_answer = FileAction::kConvert;
  toolkit_.conversion_answer = [](ConversionChoice&) { return true; };
  toolkit_.Drop(std::vector<fs::path>{box_.Root() / "dropped"});
  EXPECT_EQ(toolkit_.conversion_asked.back().sources,
            std::vector<fs::path>{box_.Root() / "dropped"});
  toolkit_.FinishBackground();
  EXPECT_EQ(OpenAge(box_.Root() / "dropped/b.txt.age"), Letter("boats"));
}

// Protected keys: an SSH key with a passphrase, and an identity file sealed
// to a passphrase, ask for it through the window when a file needs it; a
// cancelled question fails the file with what to do, and writes nothing.
TEST_F(ConvertInWindowTest, ProtectedKeyFilesAskForTheirPassphraseThroughTheWindow) {
  const fs::path ssh_key = box_.Root() / "id_ed25519";
  const std::string keygen =
      "ssh-keygen -q -t ed25519 -N 'key words' -C test -f '" + ssh_key.string() + "'";
  ASSERT_EQ(std::system(keygen.c_str()), 0) << "ssh-keygen (openssh-client) is needed";
  age::Encryptor sealer({std::make_shared<age::ScryptRecipient>(
                            SecretBytes{'k', 'e', 'y', ' ', 'w', 'o', 'r', 'd', 's'}, 10)},
                        age::Armor::kArmored);
  const Bytes sealed = testing::RunStream(sealer, testing::BytesOf(testing::ReadFile(identities_)));
  const fs::path sealed_identity =
      box_.Write("me.key.age", std::string(sealed.begin(), sealed.end()));
  struct Case {
    const char* name;
    fs::path recipients;
    fs::path identity;
  };
  const Case cases[] = {{"an SSH key", fs::path(ssh_key.string() + ".pub"), ssh_key},
                        {"an identity file sealed to a passphrase", recipients_, sealed_identity}};
  toolkit_.SelectItem(u"age");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toolkit_.passphrase_prompts.clear();
    const fs::path source = box_.Write("notes.txt", "secret notes");
    Pick(Control::kAgeRecipients, c.recipients);
    Pick(Control::kAgeIdentity, c.identity);
    EXPECT_TRUE(toolkit_.passphrase_prompts.empty()) << "asked only when needed";
    toolkit_.open_answers = {source};
    toolkit_.Click(Control::kEncryptFile);
    toolkit_.FinishBackground();
    fs::remove(source);

    toolkit_.boxes.clear();
    toolkit_.open_answers = {box_.Root() / "notes.txt.age"};
    toolkit_.Click(Control::kDecryptFile);  // no passphrase typed: Cancel
    toolkit_.FinishBackground();
    EXPECT_FALSE(fs::exists(source));
    EXPECT_NE(Details().find("no passphrase was given"), std::string::npos) << Details();

    Pick(Control::kAgeIdentity, c.identity);  // asked again once chosen again
    toolkit_.passphrase_prompts.clear();
    toolkit_.passphrase_answers = {"key words"};
    toolkit_.open_answers = {box_.Root() / "notes.txt.age"};
    toolkit_.Click(Control::kDecryptFile);
    toolkit_.FinishBackground();
    EXPECT_EQ(testing::ReadFile(source), "secret notes") << Details();
    ASSERT_EQ(toolkit_.passphrase_prompts.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(toolkit_.passphrase_prompts[0]).find(c.identity.filename().string()),
              std::string::npos);
    fs::remove(source);
    fs::remove(box_.Root() / "notes.txt.age");
    toolkit_.Click(Control::kForgetAgeKeys);
  }
}

// A recipients file as a GitHub key list holds one: an SSH key age encrypts
// to, and one of a type it does not, which is left out with a note.
TEST_F(ConvertInWindowTest, ARecipientsFileOfSshKeysLeavesOutTypesAgeCannotUse) {
  const fs::path ssh_key = box_.Root() / "id_ed25519";
  const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -C test -f '" + ssh_key.string() + "'";
  ASSERT_EQ(std::system(keygen.c_str()), 0) << "ssh-keygen (openssh-client) is needed";
  const fs::path list = box_.Write(
      "keys.txt", testing::ReadFile(ssh_key.string() + ".pub") +
                      "ecdsa-sha2-nistp256 AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTY= x\n");
  toolkit_.SelectItem(u"age");
  Pick(Control::kAgeRecipients, list);
  EXPECT_EQ(toolkit_.status, u"age keys: encrypting to 1 recipient of 'keys.txt'");
  ASSERT_EQ(toolkit_.boxes.size(), 1u);
  EXPECT_EQ(toolkit_.boxes[0].icon, MessageIcon::kInformation);
  EXPECT_NE(Details().find("left out"), std::string::npos) << Details();

  const fs::path source = box_.Write("notes.txt", "for the SSH key");
  toolkit_.open_answers = {source};
  toolkit_.Click(Control::kEncryptFile);
  toolkit_.FinishBackground();
  fs::remove(source);
  Pick(Control::kAgeIdentity, ssh_key);
  toolkit_.open_answers = {box_.Root() / "notes.txt.age"};
  toolkit_.Click(Control::kDecryptFile);
  toolkit_.FinishBackground();
  EXPECT_EQ(testing::ReadFile(source), "for the SSH key") << Details();
}

}  // namespace
}  // namespace encdec::app
