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

#include "app/conversion_assistant.h"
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

  std::string OpenAge(const fs::path& file, const std::string& passphrase) {
    age::Decryptor decryptor(
        {std::make_shared<age::ScryptIdentity>(SecretBytes(passphrase.begin(), passphrase.end()))});
    return testing::TextOf(
        testing::RunStream(decryptor, testing::BytesOf(testing::ReadFile(file))));
  }

  // What the user settles in the assistant's steps.
  struct Steps {
    std::vector<fs::path> sources;
    std::vector<std::u16string> passwords;
    fs::path password_file = {};
    std::u16string algorithm = {};   // for unnamed files; none: told from each file
    std::u16string passphrase = {};  // the new one; none: the recipients chosen
    std::u16string passphrase_again = {};
    bool accept_unverified = false;
    bool convert = true;  // false: Cancel after the trial run
    fs::path report = {};
  };
  // Clicks Convert to age and goes through the assistant's steps as a user
  // does: the trial run must write nothing; then Convert, run to its end.
  void Convert(const Steps& steps) {
    refused_.clear();
    previewed_ = {};
    result_ = {};
    toolkit_.assistant_answer = [this, steps](ConversionAssistant& assistant) {
      assistant.sources = steps.sources;
      assistant.passwords.clear();
      for (const std::u16string& password : steps.passwords) {
        assistant.passwords.emplace_back().Assign(password);
      }
      assistant.password_file = steps.password_file;
      const auto choices = assistant.AlgorithmChoices();
      const auto chosen = std::find(choices.begin(), choices.end(), steps.algorithm);
      assistant.algorithm =
          steps.algorithm.empty() ? 0 : static_cast<int>(chosen - choices.begin());
      if (!steps.passphrase.empty()) {
        assistant.protection = ConversionAssistant::Protection::kPassphrase;
        assistant.passphrase.Assign(steps.passphrase);
        assistant.passphrase_again.Assign(steps.passphrase_again.empty() ? steps.passphrase
                                                                         : steps.passphrase_again);
      }
      assistant.report = steps.report;
      const auto before = box_.Snapshot();
      if (!assistant.Preview([] {}, refused_)) return;
      toolkit_.FinishBackground();
      previewed_ = assistant.Previewed();
      EXPECT_EQ(box_.Snapshot(), before) << "the trial run writes nothing";
      if (!steps.convert) return;
      assistant.accept_unverified = steps.accept_unverified;
      if (!assistant.Convert([this](int percent) { percents_.push_back(percent); }, [] {},
                             refused_)) {
        return;
      }
      toolkit_.FinishBackground();
      result_ = assistant.Result();
      report_ = assistant.ReportFile();
    };
    toolkit_.boxes.clear();
    toolkit_.Click(Control::kConvertFile);
  }

  static std::vector<fs::path> Files(const std::vector<ConversionTally::Kept>& kept) {
    std::vector<fs::path> files;
    for (const auto& entry : kept) files.push_back(entry.file);
    return files;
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
  std::u16string refused_;
  ConversionTally previewed_;
  ConversionTally result_;
  fs::path report_;
  std::vector<int> percents_;
};

// A folder under two typed passwords, with a renamed file, a short note and
// a file under a password nobody gave, while DES is left chosen in the list:
// the trial run tells what will happen and writes nothing; the conversion
// seals what can be read to the passphrase typed in the assistant (not an old
// password), keeps the rest with its reason, and writes a report.
TEST_F(ConvertInWindowTest, AFolderUnderTwoTypedPasswordsConvertsToANewPassphrase) {
  box_.Folder("drive");
  box_.Folder("drive/old");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"first");
  Legacy("drive/old/b.txt", Letter("boats"), "Gost", u"second", "drive/old/mystery");
  Legacy("drive/note.txt", "Buy milk", "RC4", u"second");
  const fs::path lost = Legacy("drive/d.txt", Letter("doors"), "BlowFish", u"forgotten");
  box_.Write("drive/plain.txt", Letter("a plain note"));
  toolkit_.SelectItem(u"DES");
  toolkit_.texts[Control::kPassword] = u"first";

  Convert({.sources = {box_.Root() / "drive"},
           .passwords = {u"first", u"second"},
           .passphrase = u"new words",
           .accept_unverified = true});
  ASSERT_EQ(refused_, u"");
  EXPECT_EQ(previewed_.convert, 3u);
  EXPECT_EQ(previewed_.unverified, 1u);
  EXPECT_EQ(previewed_.unsure, std::vector<fs::path>{box_.Root() / "drive/note.txtRC4.ENCRYPTED"});
  EXPECT_EQ(previewed_.not_encrypted, 1u);
  EXPECT_EQ(Files(previewed_.kept), std::vector<fs::path>{lost});

  EXPECT_EQ(result_.convert, 3u);
  EXPECT_EQ(Files(result_.kept), std::vector<fs::path>{lost});
  EXPECT_EQ(OpenAge(box_.Root() / "drive/a.txt.age", "new words"), Letter("apples"));
  EXPECT_EQ(OpenAge(box_.Root() / "drive/old/mystery.age", "new words"), Letter("boats"));
  EXPECT_EQ(OpenAge(box_.Root() / "drive/note.txt.age", "new words"), "Buy milk");
  EXPECT_THROW(OpenAge(box_.Root() / "drive/a.txt.age", "first"), std::exception)
      << "the old password does not open the new files";
  EXPECT_FALSE(fs::exists(box_.Root() / "drive/d.txt.age"));
  EXPECT_TRUE(fs::exists(lost)) << "every old file is kept";
  EXPECT_TRUE(fs::exists(box_.Root() / "drive/note.txtRC4.ENCRYPTED"));
  EXPECT_EQ(result_.kept[0].why.find(u"--"), std::u16string::npos) << "no command-line advice";
  EXPECT_NE(result_.kept[0].why.find(u"None of the old passwords opens it"), std::u16string::npos);

  EXPECT_EQ(report_, box_.Root() / "conversion report.jsonl");
  const std::vector<std::string> lines = Lines(testing::ReadFile(report_));
  EXPECT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("first"), std::string::npos) << "no password text in the report: " << line;
  }
  EXPECT_FALSE(percents_.empty());
  EXPECT_EQ(toolkit_.status,
            u"Converted to age: 3 files, 1 file kept. Report: " + Utf8ToUtf16(report_.string()));
  EXPECT_EQ(toolkit_.items[toolkit_.index], u"DES") << "the list keeps its choice";
}

// A short note is offered with a warning, and converted only when the user
// says so; a file whose name says nothing is identified unless the user picks
// its algorithm in the assistant, and then it is read as that.
TEST_F(ConvertInWindowTest, UncheckedResultsWaitForTheUserAndAPickedAlgorithmIsUsed) {
  box_.Folder("drive");
  Legacy("drive/note.txt", "Buy milk", "RC4", u"pw");
  Legacy("drive/g.txt", Letter("gates"), "Gost", u"pw", "drive/renamed");
  Pick(Control::kAgeRecipients, recipients_);

  Convert({.sources = {box_.Root() / "drive"}, .passwords = {u"pw"}});
  EXPECT_EQ(previewed_.unverified, 1u);
  EXPECT_EQ(result_.convert, 1u);
  EXPECT_EQ(Files(result_.kept),
            std::vector<fs::path>{box_.Root() / "drive/note.txtRC4.ENCRYPTED"});
  EXPECT_NE(result_.kept[0].why.find(u"Also convert files that cannot be checked"),
            std::u16string::npos);
  EXPECT_FALSE(fs::exists(box_.Root() / "drive/note.txt.age"));
  EXPECT_EQ(OpenAge(box_.Root() / "drive/renamed.age"), Letter("gates"));
  fs::remove(box_.Root() / "drive/renamed.age");

  Convert({.sources = {box_.Root() / "drive/renamed"}, .passwords = {u"pw"}, .algorithm = u"DES"});
  EXPECT_EQ(result_.convert, 0u);
  ASSERT_EQ(result_.kept.size(), 1u);
  Convert({.sources = {box_.Root() / "drive/renamed"}, .passwords = {u"pw"}, .algorithm = u"Gost"});
  EXPECT_EQ(result_.convert, 1u);
  EXPECT_EQ(OpenAge(box_.Root() / "drive/renamed.age"), Letter("gates"));
}

// Each step refuses what cannot work, in plain words, before any file is
// touched.
TEST_F(ConvertInWindowTest, WhatCannotWorkIsRefusedInPlainWordsBeforeAnyFileIsTouched) {
  box_.Folder("drive");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"pw");
  const fs::path drive = box_.Root() / "drive";
  const fs::path gaps = box_.Write("gaps.txt", "one\n\ntwo\n");
  struct Case {
    const char* name;
    Steps steps;
    std::u16string says;
  };
  const std::vector<Case> cases = {
      {"nothing to convert",
       {.sources = {}, .passwords = {u"pw"}, .passphrase = u"n"},
       u"Add the files"},
      {"no old password",
       {.sources = {drive}, .passwords = {u""}, .passphrase = u"n"},
       u"Type at least one old password"},
      {"a password the old algorithms cannot use",
       {.sources = {drive}, .passwords = {u"a\u03C0"}, .passphrase = u"n"},
       u"cannot use"},
      {"no new passphrase", {.sources = {drive}, .passwords = {u"pw"}}, u"Type the new passphrase"},
      {"two passphrases that differ",
       {.sources = {drive}, .passwords = {u"pw"}, .passphrase = u"n", .passphrase_again = u"m"},
       u"differ"},
      {"an empty line in the password file",
       {.sources = {drive}, .passwords = {u"pw"}, .password_file = gaps, .passphrase = u"n"},
       u"line 2"},
      {"a password file that is not there",
       {.sources = {drive},
        .passwords = {u"pw"},
        .password_file = box_.Root() / "none.txt",
        .passphrase = u"n"},
       u"cannot be used"},
      {"a report in a missing folder",
       {.sources = {drive},
        .passwords = {u"pw"},
        .passphrase = u"n",
        .report = box_.Root() / "no/r.jsonl"},
       u"report cannot be written"},
  };
  const auto before = box_.Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Convert(c.steps);
    EXPECT_NE(refused_.find(c.says), std::u16string::npos) << Utf16ToUtf8(refused_);
    EXPECT_FALSE(form_.Busy());
    EXPECT_EQ(box_.Snapshot(), before);
  }
}

// The new protection is shown in plain words: keys chosen in the window are
// offered, with the keys themselves; a passphrase is one typed in the assistant.
TEST_F(ConvertInWindowTest, TheNewProtectionIsShownInPlainWords) {
  const fs::path two =
      box_.Write("two.txt", "# friends\n" + identity_.ToRecipient().Encode() + "\n" +
                                age::X25519Identity::Generate().ToRecipient().Encode() + "\n");
  std::u16string shown;
  ConversionAssistant::Protection offered{};
  toolkit_.assistant_answer = [&](ConversionAssistant& assistant) {
    offered = assistant.protection;
    shown = assistant.ProtectionText();
  };
  toolkit_.Click(Control::kConvertFile);
  EXPECT_EQ(offered, ConversionAssistant::Protection::kPassphrase);
  EXPECT_EQ(shown, u"a passphrase you type now (not an old password)");

  Pick(Control::kAgeRecipients, two);
  toolkit_.Click(Control::kConvertFile);
  EXPECT_EQ(offered, ConversionAssistant::Protection::kRecipients);
  const std::u16string start = Utf8ToUtf16(identity_.ToRecipient().Encode().substr(0, 14));
  EXPECT_TRUE(shown.starts_with(u"these 2 keys: " + start + u"\u2026")) << Utf16ToUtf8(shown);
  EXPECT_TRUE(shown.ends_with(u" (from 'two.txt')")) << Utf16ToUtf8(shown);
}

// A re-run finds what the first one did: with the identity chosen, each
// result is decrypted and compared, and one that no longer holds its source
// is kept as it is.
TEST_F(ConvertInWindowTest, ARerunSkipsWhatIsConvertedAndKeepsAResultThatDoesNotMatch) {
  box_.Folder("drive");
  Legacy("drive/a.txt", Letter("apples"), "Tea", u"pw");
  Legacy("drive/b.txt", Letter("boats"), "SkipJack", u"pw");
  Pick(Control::kAgeRecipients, recipients_);
  Convert({.sources = {box_.Root() / "drive"}, .passwords = {u"pw"}});
  ASSERT_EQ(result_.convert, 2u) << Utf16ToUtf8(refused_);

  age::Encryptor other({std::make_shared<age::X25519Recipient>(identity_.ToRecipient())},
                       age::Armor::kBinary);
  const Bytes sealed = testing::RunStream(other, testing::BytesOf("another text"));
  const fs::path b_result = box_.Root() / "drive/b.txt.age";
  box_.Write("drive/b.txt.age", std::string(sealed.begin(), sealed.end()));

  Pick(Control::kAgeIdentity, identities_);
  Convert({.sources = {box_.Root() / "drive"}, .passwords = {u"pw"}});
  EXPECT_EQ(previewed_.already, 1u);
  EXPECT_EQ(result_.already, 1u);
  EXPECT_EQ(result_.convert, 0u);
  EXPECT_EQ(Files(result_.kept),
            std::vector<fs::path>{box_.Root() / "drive/b.txtSkipJack.ENCRYPTED"});
  EXPECT_EQ(OpenAge(b_result), "another text") << "an existing result is never replaced";
}

// Two sources that want one name get distinct ones by the command line's
// rule, and a run converts both.
TEST_F(ConvertInWindowTest, CollidingResultNamesAreToldApart) {
  box_.Folder("drive");
  Legacy("drive/copyright", "Copyright (c) BlowFish's era\n", "BlowFish", u"pw");
  Legacy("drive/copyright", "Copyright (c) Gost's era\n", "Gost", u"pw");
  Pick(Control::kAgeRecipients, recipients_);
  Convert({.sources = {box_.Root() / "drive"}, .passwords = {u"pw"}});
  EXPECT_EQ(result_.convert, 2u) << Utf16ToUtf8(refused_);
  EXPECT_EQ(OpenAge(box_.Root() / "drive/copyright.age"), "Copyright (c) BlowFish's era\n");
  EXPECT_EQ(OpenAge(box_.Root() / "drive/copyright.Gost.age"), "Copyright (c) Gost's era\n");
}

// The assistant opens with the files waiting (given on the command line) or
// dropped; closing it converts nothing and the files wait on.
TEST_F(ConvertInWindowTest, TheAssistantStartsWithTheWaitingFilesAndClosingItStartsNothing) {
  const fs::path a = Legacy("a.txt", Letter("apples"), "Tea", u"pw");
  form_.OfferFiles({a});
  EXPECT_NE(toolkit_.status.find(u"Convert to age"), std::u16string::npos)
      << Utf16ToUtf8(toolkit_.status);
  toolkit_.Click(Control::kConvertFile);  // no answer set: the user closes it
  ASSERT_EQ(toolkit_.assistant_sources.size(), 1u);
  EXPECT_EQ(toolkit_.assistant_sources[0], std::vector<fs::path>{a});
  EXPECT_FALSE(toolkit_.WorkPending());

  Pick(Control::kAgeRecipients, recipients_);
  Convert({.sources = {a}, .passwords = {u"pw"}, .convert = false});
  EXPECT_EQ(previewed_.convert, 1u);
  EXPECT_FALSE(fs::exists(box_.Root() / "a.txt.age"));
  EXPECT_EQ(toolkit_.assistant_sources.back(), std::vector<fs::path>{a}) << "still waiting";

  box_.Folder("dropped");
  Legacy("dropped/b.txt", Letter("boats"), "Gost", u"pw");
  toolkit_.ask_answer = FileAction::kConvert;
  toolkit_.assistant_answer = nullptr;
  toolkit_.Drop(std::vector<fs::path>{box_.Root() / "dropped"});
  EXPECT_EQ(toolkit_.assistant_sources.back(), std::vector<fs::path>{box_.Root() / "dropped"});
}

// The reasons a file is kept, as the engine gives them, in words for someone
// who knows nothing of the formats or of the command line.
TEST(PlainReasonTest, EveryReasonSaysWhatToDoWithoutCommandLineOptions) {
  const std::pair<const char*, const char16_t*> cases[] = {
      {"no password given fits it (wrong password, wrong algorithm, or a damaged file); "
       "nothing was written",
       u"None of the old passwords opens it"},
      {"Incorrect size descriptor in TEA decryption", u"None of the old passwords opens it"},
      {"not identified: it could be DES or Gost; nothing was written (give the algorithm with "
       "-a ITEM)",
       u"Pick its algorithm"},
      {"not identified: no algorithm fits it under any password; nothing was written (give the "
       "algorithm with -a ITEM)",
       u"could not be told"},
      {"cannot tell whether the password is right: the result looks random; nothing was "
       "written (--accept-unverified reads it anyway)",
       u"Also convert files that cannot be checked"},
      {"'x.age' exists already and is kept", u"exists already"},
      {"Cannot open 'x' (Permission denied)", u"permissions"},
      {"Subscript out of range", u"the details say why"},
  };
  for (const auto& [reason, says] : cases) {
    SCOPED_TRACE(reason);
    const std::u16string plain = PlainReason(reason);
    EXPECT_NE(plain.find(says), std::u16string::npos) << Utf16ToUtf8(plain);
    EXPECT_EQ(plain.find(u"-a "), std::u16string::npos);
    EXPECT_EQ(plain.find(u"--"), std::u16string::npos);
  }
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

// A wrong passphrase for a protected identity file is not kept: the next
// try asks again, without choosing the file again.
TEST_F(ConvertInWindowTest, AWrongKeyPassphraseIsAskedForAgainOnTheNextTry) {
  age::Encryptor sealer({std::make_shared<age::ScryptRecipient>(
                            SecretBytes{'k', 'e', 'y', ' ', 'w', 'o', 'r', 'd', 's'}, 10)},
                        age::Armor::kArmored);
  const Bytes sealed = testing::RunStream(sealer, testing::BytesOf(testing::ReadFile(identities_)));
  const fs::path sealed_identity =
      box_.Write("me.key.age", std::string(sealed.begin(), sealed.end()));
  toolkit_.SelectItem(u"age");
  Pick(Control::kAgeRecipients, recipients_);
  const fs::path source = box_.Write("notes.txt", "secret notes");
  toolkit_.open_answers = {source};
  toolkit_.Click(Control::kEncryptFile);
  toolkit_.FinishBackground();
  fs::remove(source);
  Pick(Control::kAgeIdentity, sealed_identity);

  toolkit_.passphrase_answers = {"wrong words"};
  toolkit_.open_answers = {box_.Root() / "notes.txt.age"};
  toolkit_.Click(Control::kDecryptFile);
  toolkit_.FinishBackground();
  EXPECT_FALSE(fs::exists(source));
  EXPECT_NE(Details().find("asked for again"), std::string::npos) << Details();

  toolkit_.passphrase_prompts.clear();
  toolkit_.passphrase_answers = {"key words"};
  toolkit_.open_answers = {box_.Root() / "notes.txt.age"};
  toolkit_.Click(Control::kDecryptFile);
  toolkit_.FinishBackground();
  EXPECT_EQ(toolkit_.passphrase_prompts.size(), 1u);
  EXPECT_EQ(testing::ReadFile(source), "secret notes") << Details();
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
