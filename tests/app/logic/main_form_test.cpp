/*
 * Tests MainForm through a FakeToolkit that stands in for the window's controls. The toolkit
 * records what the form shows: message boxes, open dialogs, questions, the status line, progress
 * values, disabled controls and queued background work. Each test builds a Window, which loads the
 * form over a list of algorithms, then sets texts, the list index and canned dialog answers,
 * clicks controls or drops paths, and inspects those records. Work stays queued until the test
 * runs it with RunWork, RunPosted or FinishBackground, so busy state, cancelling and closing can
 * be checked between steps. FakeCipher makes the key visible in its output as "key|bytes", while
 * tests over Algorithms() and Formats() use the real ciphers and age. FormFileTest and its
 * subclasses give each test a sandbox folder for files.
 */
#include "app/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/conversion_assistant.h"
#include "app/name_filters.h"
#include "ciphers/naming.h"
#include "ciphers/registry.h"
#include "contract/progress.h"
#include "error/error.h"
#include "formats/age/age.h"
#include "jobs/formats.h"
#include "testing/containers.h"
#include "testing/fake_toolkit.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "testing/streams.h"
#include "text/codepage.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;
using fake::FakeToolkit;
using testing::EveryByteValue;
using namespace std::string_literals;

// A cipher whose output shows the key it used: encryption puts "key|" before
// the bytes and decryption requires it. Reports progress over the buffer
// before it changes anything, and counts its live objects.
class FakeCipher final : public Cipher {
 public:
  // When reports_progress is false, TransformBytes hands an empty handler to its tracker, so the
  // form gets no progress from the cipher; kQuietAlgorithms relies on this to test the form's own
  // progress by share of input. Each constructor raises live and the destructor lowers it, so
  // tests can count the objects the form still holds.
  explicit FakeCipher(bool reports_progress = true) : reports_progress_(reports_progress) {
    ++live;
  }
  // Used by Clone through make_unique. It copies key_, so a clone already holds the key of the
  // object it came from, and it raises live like the other constructor so the count stays matched
  // with the destructor.
  FakeCipher(const FakeCipher& other)
      : Cipher(other), reports_progress_(other.reports_progress_), key_(other.key_) {
    ++live;
  }
  ~FakeCipher() override { --live; }
  // One counter shared by every FakeCipher in the test binary. The exact counts the tests check (1
  // after a choice, 0 after Close or "Select") hold only while the test's own Window is the sole
  // owner of fake ciphers.
  static inline int live = 0;

  std::string_view CipherWord() const override { return "Fake"; }

 protected:
  // The key is the password's bytes unchanged, so the tag written by TransformBytes spells out
  // which password reached the object: password "k" yields the tag "k|".
  void MakeKey(PasswordView password) override { key_.assign(password.begin(), password.end()); }
  std::unique_ptr<Cipher> Clone() const override { return std::make_unique<FakeCipher>(*this); }
  // Applies the password first, then reports progress over every byte, then changes the buffer,
  // then finishes. Encryption puts the tag in front, so key "k" and "hello" give "k|hello".
  // Decryption demands that exact prefix and removes it; when the prefix is absent it throws the
  // error text the tests compare verbatim.
  void TransformBytes(Bytes& buffer, PasswordView password, Direction dir) override {
    ApplyPassword(password);
    // Chosen instead of the form's handler when reports_progress_ is false. It is declared before
    // the tracker, so it is still alive for the tracker's whole lifetime.
    const ProgressHandler none;
    ProgressTracker progress(static_cast<std::int64_t>(buffer.size()),
                             reports_progress_ ? progress_handler() : none);
    // One step per byte index, taken before any byte changes, so the reports cover the input's
    // length; an empty buffer gives no steps at all.
    for (std::size_t i = 0; i < buffer.size(); ++i) progress.Step(static_cast<std::int64_t>(i));
    Bytes tag = key_;
    tag.push_back('|');
    if (dir == Direction::kEncrypt) {
      buffer.insert(buffer.begin(), tag.begin(), tag.end());
    } else {
      // The length test comes first so std::equal never reads past the end of a buffer shorter
      // than the tag. With key "Password", the input "other|x" fails on its first byte and throws.
      if (buffer.size() < tag.size() || !std::equal(tag.begin(), tag.end(), buffer.begin())) {
        throw OwnError("Error in Fake DecryptByte procedure (Wrong key).");
      }
      // Removes exactly the tag's length, so key "k" turns "k|hello" back into "hello".
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(tag.size()));
    }
    // Reached only when nothing was thrown, so a wrong key leaves the tracker unfinished.
    progress.Finish();
  }

 private:
  bool reports_progress_;
  Bytes key_;
};

// Factory that the fake algorithm entries point at; each call builds a fresh cipher that reports
// progress.
std::unique_ptr<Cipher> MakeFake() {
  return std::make_unique<FakeCipher>();
}

// Factory for a cipher that reports no progress; only kQuietAlgorithms uses it.
std::unique_ptr<Cipher> MakeQuietFake() {
  return std::make_unique<FakeCipher>(false);
}

// The list's items with fake ciphers behind them.
constexpr Algorithm kFakeAlgorithms[] = {
    {"BlowFish", StoredForm::kBlockContainer, true, 0, &MakeFake},
    {"Crypto API", StoredForm::kStream, false, 0, &MakeFake},
    {"DES", StoredForm::kBlockContainer, true, 0, &MakeFake},
    {"Gost", StoredForm::kBlockContainer, true, 0, &MakeFake},
    {"RC4", StoredForm::kStream, true, 0, &MakeFake},
    {"SkipJack", StoredForm::kBlockContainer, true, 0, &MakeFake},
    {"Tea", StoredForm::kBlockContainer, true, 0, &MakeFake},
};
// List indices of two items. Index 0 is "Select", so array element i sits at index i + 1: "Crypto
// API" is element 1 and shows at 2, and "Tea" is element 6 and shows at 7.
constexpr int kCryptoApi = 2;
constexpr int kTea = 7;

// A loaded window with its first texts. Its batches run one job at a time
// unless parallel says otherwise.
struct Window {
  // toolkit is declared before form, so it is built first and already exists when the form is
  // constructed over it. The texts are set before Load, so the loaded form starts with "In", "Out"
  // and "Password". parallel passes on the form's limit on jobs run at once.
  explicit Window(std::span<const Algorithm> algorithms = kFakeAlgorithms, unsigned parallel = 1)
      : form(toolkit, algorithms, parallel) {
    toolkit.texts = {{Control::kInputText, u"In"},
                     {Control::kOutputText, u"Out"},
                     {Control::kPassword, u"Password"}};  // a password the user typed
    form.Load();
  }
  // Writes go straight into the toolkit's map, as a user's typing would leave it, without going
  // through SetText. operator[] makes an empty entry for a box not set yet.
  std::u16string& text(Control box) { return toolkit.texts[box]; }

  FakeToolkit toolkit;
  MainForm form;
};

// The box every action must show when no algorithm is chosen: an information icon, the "Error"
// title, and advice in the details on both choosing an algorithm and decrypting a file whose
// algorithm is unknown.
const FakeToolkit::Box kSelectBox{
    u"Select the enc/dec algorithm !", u"Error", MessageIcon::kInformation,
    u"Choose the algorithm the text or file was (or is to be) encrypted with in the list. To "
    u"decrypt a file whose algorithm you do not know, type its password and press Decrypt "
    u"File: the window tells the algorithm from the file."};

// Compares all four fields as UTF-8, so a failure prints readable text instead of UTF-16 code
// units.
void ExpectBox(const FakeToolkit::Box& actual, const FakeToolkit::Box& expected) {
  EXPECT_EQ(Utf16ToUtf8(actual.text), Utf16ToUtf8(expected.text));
  EXPECT_EQ(Utf16ToUtf8(actual.title), Utf16ToUtf8(expected.title));
  EXPECT_EQ(actual.icon, expected.icon);
  EXPECT_EQ(Utf16ToUtf8(actual.details), Utf16ToUtf8(expected.details));
}

// The message box of a refusal before any work: its message in plain words
// alone, as a warning.
FakeToolkit::Box ErrorBox(const std::u16string& message) {
  // No title and no details, unlike the boxes below, which put the system's message in the details
  // for errors raised during work.
  return {message, u"", MessageIcon::kWarning};
}

// The message box of a cipher error in a text action: what failed in plain
// words, what to do, and the system's own message under Details.
FakeToolkit::Box TextErrorBox(Direction dir, const std::u16string& message,
                              const std::u16string& advice = {}) {
  // The advice line appears only when advice is given. Advice "X" with message "m" gives "What to
  // do: X\nDetails: m"; with no advice it gives "Details: m".
  std::u16string details = advice.empty() ? u"" : u"What to do: " + advice + u"\n";
  // The main text depends only on the direction; what actually failed goes in the details.
  return {dir == Direction::kDecrypt ? u"The text could not be decrypted."
                                     : u"The text could not be encrypted.",
          u"", MessageIcon::kWarning, details + u"Details: " + message};
}

// The message box of a failed file job: the file that failed in plain words,
// and under it the file's path, the likely cause when there is one, what to
// do, and the system's own message.
FakeToolkit::Box FileErrorBox(Direction dir, const std::u16string& message,
                              const std::filesystem::path& file, const std::u16string& cause = {},
                              const std::u16string& advice = {}) {
  // The full path comes first, then the optional lines. For file "/d/a.doc", cause "c", no advice
  // and message "m", the details read "File: /d/a.doc\nLikely cause: c.\nDetails: m". The cause
  // gets a full stop added; the advice does not.
  std::u16string details = u"File: " + Utf8ToUtf16(file.string());
  if (!cause.empty()) details += u"\nLikely cause: " + cause + u".";
  if (!advice.empty()) details += u"\nWhat to do: " + advice;
  details += u"\nDetails: " + message;
  // The main text names the file by its last component only, for example "'a.doc' could not be
  // encrypted; nothing was written.".
  return {u"'" + Utf8ToUtf16(file.filename().string()) + u"' could not be " +
              (dir == Direction::kDecrypt ? u"decrypted" : u"encrypted") +
              u"; nothing was written.",
          u"", MessageIcon::kWarning, details};
}

// The box that refuses an empty password box before any key was given.
FakeToolkit::Box PasswordNeededBox(const std::u16string& item) {
  // item is the list item's text, so the details tell which choice reset the key, such as "Tea" or
  // "RC4".
  return {u"Type a password in the password box.", u"Password needed", MessageIcon::kWarning,
          u"An empty box reuses the password of an earlier action, but none has been given "
          u"since " +
              item + u" was chosen."};
}

// Algorithms() is the real list. "Select" comes first and stays chosen after Load, with no cipher
// object made and no box shown.
TEST(FormLoad, ListsSelectThenTheSevenAlgorithmsAndHasNoCipher) {
  Window window(Algorithms());
  EXPECT_EQ(window.toolkit.items,
            (std::vector<std::u16string>{u"Select", u"BlowFish", u"Crypto API", u"DES", u"Gost",
                                         u"RC4", u"SkipJack", u"Tea"}));
  EXPECT_EQ(window.toolkit.index, 0);
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

// A named way to start an action, so loops over a list of them can print the name with
// SCOPED_TRACE.
struct Action {
  const char* name;
  std::function<void(FakeToolkit&)> click;
};

// The six actions that must pass the algorithm and password checks. The dropped paths under /tmp
// are never created here; the tests that use this list expect a refusal before any file is read.
const std::vector<Action> kCheckedActions = {
    {"encrypt text", [](FakeToolkit& t) { t.Click(Control::kEncryptText); }},
    {"decrypt text", [](FakeToolkit& t) { t.Click(Control::kDecryptText); }},
    {"encrypt file", [](FakeToolkit& t) { t.Click(Control::kEncryptFile); }},
    {"decrypt file", [](FakeToolkit& t) { t.Click(Control::kDecryptFile); }},
    {"dropped file", [](FakeToolkit& t) { t.Drop("/tmp/report.doc"); }},
    {"dropped files",
     [](FakeToolkit& t) {
       t.Drop(std::vector<std::filesystem::path>{"/tmp/report.doc", "/tmp/notes.txt"});
     }},
};

// Runs 2 passwords times 3 indices times 6 actions, less the 3 "decrypt file" cases with a
// password: 33 fresh windows. Each must show the one select box and change nothing else.
TEST(FormCheck, EveryActionWithoutAnAlgorithmAsksForOneAndDoesNothingElse) {
  for (const std::u16string password : {u"Password", u""}) {
    // "Select", no current item, and an index past the list's items.
    for (int index : {0, -1, static_cast<int>(std::size(kFakeAlgorithms)) + 1}) {
      for (const Action& action : kCheckedActions) {
        // With a password, a file to decrypt is identified (FormIdentify).
        if (!password.empty() && std::string(action.name) == "decrypt file") continue;
        SCOPED_TRACE(std::string(action.name) + " at index " + std::to_string(index) +
                     (password.empty() ? " without a password" : ""));
        // A new Window for each case, so boxes, asked questions and the key of an earlier case
        // cannot carry over.
        Window window;
        window.text(Control::kPassword) = password;
        window.toolkit.index = index;
        // Answers Encrypt in case a drop does ask; the checks below then show that the algorithm
        // check still stops the work.
        window.toolkit.ask_answer = FileAction::kEncrypt;
        action.click(window.toolkit);
        // Exactly one box: a second would mean a later check, such as the password check, also
        // ran.
        ASSERT_EQ(window.toolkit.boxes.size(), 1u);
        ExpectBox(window.toolkit.boxes[0], kSelectBox);
        EXPECT_EQ(window.toolkit.focus, Control::kAlgorithmList);
        EXPECT_EQ(window.text(Control::kOutputText), u"Out");
        EXPECT_TRUE(window.toolkit.open_requests.empty());
        // Several dropped files are asked about first: converting needs no algorithm.
        EXPECT_EQ(window.toolkit.asked.size(),
                  std::string(action.name) == "dropped files" ? 1u : 0u);
        EXPECT_TRUE(window.toolkit.questions.empty());
        EXPECT_FALSE(window.toolkit.WorkPending());
      }
    }
  }
}

TEST(FormCipherObject, EveryChoiceStartsAFreshObjectAndAnEmptyPasswordKeepsTheKey) {
  Window window;
  // Choosing an item builds a new FakeCipher. The encryption below gives "p|In", which shows that
  // the typed "p" became its key.
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"p";
  window.toolkit.Click(Control::kEncryptText);
  EXPECT_EQ(window.text(Control::kOutputText), u"p|In");

  // Same object, empty password: the key set by the call before stays.
  window.text(Control::kPassword).clear();
  window.text(Control::kInputText) = u"p|In";
  // The box is empty, yet "p|In" decrypts to "In", because the object still holds the key "p" from
  // the encryption.
  window.toolkit.Click(Control::kDecryptText);
  EXPECT_EQ(window.text(Control::kOutputText), u"In");

  // The same item chosen again: a new object without that key, which an
  // empty box does not reach for.
  window.toolkit.SetListIndex(kTea);
  // A count of one shows that the object built for the first choice was destroyed when the same
  // item was chosen again.
  EXPECT_EQ(FakeCipher::live, 1);
  window.text(Control::kOutputText) = u"Out";
  window.toolkit.Click(Control::kDecryptText);
  // Decrypting with the empty box is refused before any work, and the output box keeps "Out".
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  ExpectBox(window.toolkit.boxes[0], PasswordNeededBox(u"Tea"));
  EXPECT_EQ(window.text(Control::kOutputText), u"Out");
  // Encrypting is refused the same way, which makes the second box.
  window.toolkit.Click(Control::kEncryptText);
  EXPECT_EQ(window.text(Control::kOutputText), u"Out");
  EXPECT_EQ(window.toolkit.boxes.size(), 2u);

  // Back to "Select": the form drops its cipher and no fake object is left alive.
  window.toolkit.SetListIndex(0);
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_EQ(FakeCipher::live, 0);
}

TEST(FormTextActions, ACipherErrorIsShownAndTheOutputKept) {
  struct Case {
    const char* name;
    std::u16string input;
    Control click;
    std::u16string message;
  };
  // The decrypt case fails inside the cipher and gets the text error box, since "other|x" does not
  // start with "Password|". The encrypt case is refused before the cipher runs and gets the plain
  // warning.
  const std::vector<Case> cases = {
      {"wrong key", u"other|x", Control::kDecryptText,
       u"Error in Fake DecryptByte procedure (Wrong key)."},
      {"character outside the code page", u"\u4E2D", Control::kEncryptText,
       u"The text holds the character \u4E2D (U+4E2D), which the Windows-1252 code page cannot "
       u"represent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    window.toolkit.SetListIndex(kTea);
    window.text(Control::kInputText) = c.input;
    window.toolkit.Click(c.click);
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    ExpectBox(window.toolkit.boxes[0], c.click == Control::kDecryptText
                                           ? TextErrorBox(Direction::kDecrypt, c.message)
                                           : ErrorBox(c.message));
    EXPECT_EQ(window.text(Control::kOutputText), u"Out");

    // The password box still holds "Password", so the next encryption gives "Password|again".
    window.text(Control::kInputText) = u"again";  // the window stays usable
    window.toolkit.Click(Control::kEncryptText);
    EXPECT_EQ(window.text(Control::kOutputText), u"Password|again");
  }
}

TEST(FormSwap, MovesTheOutputToTheInputWithoutCheckOrCipher) {
  // The cases include an empty output and one holding NUL and other control characters. The s
  // suffix keeps the whole five-unit string, which a plain u"" literal converted to std::u16string
  // would cut at the NUL.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"In", u"Out"},
      {u"In", u""},
      {u"x", u"\0\x01\x7F\u00FFz"s},
  };
  for (const auto& [input, output] : cases) {
    Window window;
    window.text(Control::kInputText) = input;
    window.text(Control::kOutputText) = output;
    // Swap works on "Select" with no cipher: the index stays 0 and no box appears, so it skips the
    // checks every other action gets.
    window.toolkit.Click(Control::kSwap);
    EXPECT_EQ(window.text(Control::kInputText), output);
    EXPECT_EQ(window.text(Control::kOutputText), u"");
    EXPECT_EQ(window.text(Control::kPassword), u"Password");
    EXPECT_EQ(window.toolkit.index, 0);
    EXPECT_TRUE(window.toolkit.boxes.empty());
  }
}

TEST(FormTextActions, EncryptSwapDecryptGivesEveryByteValueBackWithEveryBuiltAlgorithm) {
  // The same text goes through each algorithm; its ciphertext must differ from it and its round
  // trip must match it exactly.
  const std::u16string text = EveryByteValue();
  Window window(Algorithms());
  for (std::size_t i = 0; i < Algorithms().size(); ++i) {
    SCOPED_TRACE(std::string(Algorithms()[i].item));
    // Array element i shows at list index i + 1, past "Select".
    window.toolkit.SetListIndex(static_cast<int>(i) + 1);
    window.text(Control::kInputText) = text;
    // Set again each round, since choosing an item builds an object without a key.
    window.text(Control::kPassword) = u"pw";
    window.toolkit.Click(Control::kEncryptText);
    EXPECT_NE(window.text(Control::kOutputText), text);
    // Swap moves the ciphertext into the input, so the decryption reads exactly what the
    // encryption wrote.
    window.toolkit.Click(Control::kSwap);
    window.toolkit.Click(Control::kDecryptText);
    EXPECT_EQ(window.text(Control::kOutputText), text);
    EXPECT_TRUE(window.toolkit.boxes.empty());
  }
}

// A window with a folder of its own for files.
class FormFileTest : public ::testing::Test {
 protected:
  // Writes a file in the sandbox and returns its path; tests use it both to set up sources and to
  // name dialog answers.
  fs::path Write(const std::string& name, const std::string& content) {
    return box_.Write(name, content);
  }
  static std::string Read(const fs::path& path) { return testing::ReadFile(path); }
  // The names in the sandbox, compared before and after a job to show that nothing was added or
  // left behind.
  std::vector<std::string> Files() const { return box_.Names(); }

  // Declared first because folder_ is initialised from it. Members are destroyed in reverse order,
  // so window goes before the sandbox.
  testing::Sandbox box_;
  const fs::path folder_ = box_.Root();
  Window window;
};

TEST_F(FormFileTest, EncryptsAndDecryptsAFileOffTheWindowWithProgressAndStatus) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kCryptoApi);
  window.text(Control::kPassword) = u"k";

  // The dialog answers with the source. The encrypt dialog must show all files and allow
  // multi-select.
  window.toolkit.open_answers = {source};
  window.toolkit.Click(Control::kEncryptFile);
  ASSERT_EQ(window.toolkit.open_requests.size(), 1u);
  const OpenRequest& request = window.toolkit.open_requests[0];
  EXPECT_EQ(request.filter, u"All files (*.*)|*.*");
  EXPECT_EQ(request.title, u"Select the file to encrypt");
  EXPECT_EQ(request.flags,
            kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames | kAllowMultiSelect);

  // While the work runs, nothing else may use the cipher object.
  ASSERT_TRUE(window.toolkit.WorkPending());
  EXPECT_TRUE(window.form.Busy());
  // Nine controls are disabled: the list, the four cipher buttons, Convert and the three age key
  // buttons. Swap and Cancel stay usable.
  EXPECT_EQ(
      window.toolkit.disabled,
      (std::set<Control>{Control::kAlgorithmList, Control::kEncryptText, Control::kDecryptText,
                         Control::kEncryptFile, Control::kDecryptFile, Control::kConvertFile,
                         Control::kAgeRecipients, Control::kAgeIdentity, Control::kForgetAgeKeys}));
  EXPECT_TRUE(window.toolkit.progress_visible);
  // Both clicks are ignored while busy: the output keeps "Out" and no second dialog opens.
  window.toolkit.Click(Control::kEncryptText);
  window.toolkit.Click(Control::kDecryptFile);
  EXPECT_EQ(window.text(Control::kOutputText), u"Out");
  EXPECT_EQ(window.toolkit.open_requests.size(), 1u);

  // Progress reaches the window only through its queue.
  window.toolkit.RunWork();
  // After the worker alone, only the bar's reset to 0 is seen. The worker's reports land once
  // RunPosted delivers them, and they end at 100.
  EXPECT_EQ(window.toolkit.progress, std::vector<int>{0});
  window.toolkit.RunPosted();
  EXPECT_GT(window.toolkit.progress.size(), 2u);
  EXPECT_EQ(window.toolkit.progress.back(), 100);

  // The result's name is the source name, the item and ".ENCRYPTED" run together: "report.doc" +
  // "Crypto API" + ".ENCRYPTED". Its content "k|hello" shows the key "k".
  const fs::path encrypted = folder_ / "report.docCrypto API.ENCRYPTED";
  EXPECT_EQ(Read(encrypted), "k|hello");
  EXPECT_EQ(window.toolkit.status, u"Encrypted to " + Utf8ToUtf16(encrypted.string()));
  EXPECT_TRUE(window.toolkit.disabled.empty());
  EXPECT_FALSE(window.toolkit.progress_visible);
  EXPECT_FALSE(window.form.Busy());

  // Decrypting appends ".DECRYPTED" to the chosen name, and the decrypt dialog's filter names the
  // chosen algorithm.
  window.toolkit.open_answers = {encrypted};
  window.toolkit.Click(Control::kDecryptFile);
  ASSERT_EQ(window.toolkit.open_requests.size(), 2u);
  EXPECT_EQ(window.toolkit.open_requests[1].filter,
            u"Files encrypted with Crypto API (Crypto API)|*.*.ENCRYPTED|All files (*)|*");
  EXPECT_EQ(window.toolkit.open_requests[1].title, u"Select the file to decrypt");
  // No checks are needed mid-job here, so the job is run to its end in one call.
  window.toolkit.FinishBackground();
  const fs::path decrypted = folder_ / "report.docCrypto API.ENCRYPTED.DECRYPTED";
  EXPECT_EQ(Read(decrypted), "hello");
  EXPECT_EQ(window.toolkit.status, u"Decrypted to " + Utf8ToUtf16(decrypted.string()));
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ACancelledDialogDoesNothingEvenAfterAnEarlierChoice) {
  const fs::path source = Write("a.txt", "data");
  window.toolkit.SetListIndex(kTea);
  for (Control click : {Control::kEncryptFile, Control::kDecryptFile}) {
    // Two answers for two dialogs: the first gets the source, the second an empty path, which
    // these tests use for a cancelled dialog.
    window.toolkit.open_answers = {source, fs::path()};
    window.toolkit.Click(click);
    window.toolkit.FinishBackground();
    const std::vector<std::string> files = Files();
    const std::u16string status = window.toolkit.status;

    // The cancelled second dialog must leave the files and the status as the first job left them.
    window.toolkit.Click(click);
    EXPECT_FALSE(window.toolkit.WorkPending());
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(window.toolkit.status, status);
  }
  // Four dialogs come from two clicks per button. The single box is from decrypting "data", which
  // lacks the "Password|" tag.
  EXPECT_EQ(window.toolkit.open_requests.size(), 4u);
  EXPECT_EQ(window.toolkit.boxes.size(), 1u);  // the decryption of a plain file failed
}

TEST_F(FormFileTest, AFileErrorIsShownLeavesNoDestinationAndTheWindowUsable) {
  struct Case {
    const char* name;
    std::string source;  // written unless empty
    std::string chosen;
    Control click;
    std::u16string message;
    std::u16string advice = {};
  };
  // A source gone after it was chosen: said in plain words, with what to do.
  const std::u16string gone =
      u"The file is no longer where it was chosen: it was moved, renamed or deleted. Choose it "
      u"again.";
  // "other|data" fails on the key. The two missing-source cases name a file that is never written,
  // so the source is absent when the job runs and the box adds the advice in gone.
  const std::vector<Case> cases = {
      {"wrong key", "other|data", "in.ENCRYPTED", Control::kDecryptFile,
       u"Error in Fake DecryptByte procedure (Wrong key)."},
      {"missing source", "", "gone.doc", Control::kEncryptFile,
       u"Error in Fake EncryptFile procedure (Source file does not exist).", gone},
      {"missing source to decrypt", "", "gone.ENCRYPTED", Control::kDecryptFile,
       u"Error in Fake DecryptFile procedure (Source file does not exist).", gone},
  };
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder and no boxes, so Files() before and after compares
    // only this case.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    window.toolkit.boxes.clear();
    const fs::path chosen = folder_ / c.chosen;
    if (!c.source.empty()) Write(c.chosen, c.source);
    const std::vector<std::string> before = Files();

    window.toolkit.open_answers = {chosen};
    window.toolkit.Click(c.click);
    window.toolkit.FinishBackground();
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    const Direction dir =
        c.click == Control::kDecryptFile ? Direction::kDecrypt : Direction::kEncrypt;
    // None of these cases expects a likely cause, only the advice where one is given.
    ExpectBox(window.toolkit.boxes[0], FileErrorBox(dir, c.message, chosen, {}, c.advice));
    // Nothing was written, not even a partial destination.
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(window.toolkit.disabled.empty());
    EXPECT_FALSE(window.toolkit.progress_visible);

    // The password box still holds "k", so the next action works and gives "k|In".
    window.toolkit.Click(Control::kEncryptText);
    EXPECT_EQ(window.text(Control::kOutputText), u"k|In");
  }
}

TEST_F(FormFileTest, ADestinationThatIsAFolderIsReportedNotFatal) {
  const fs::path source = Write("report.doc", "hello");
  // A folder already holds the destination's name.
  fs::create_directory(folder_ / "report.docTea.ENCRYPTED");
  window.toolkit.SetListIndex(kTea);
  // The user answers Replace, so the job tries to replace the folder. The folder must survive and
  // the error must go into the box's details.
  window.toolkit.replace_answer = ReplaceAction::kReplace;
  window.toolkit.open_answers = {source};
  window.toolkit.Click(Control::kEncryptFile);
  window.toolkit.FinishBackground();
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  EXPECT_NE(window.toolkit.boxes[0].details.find(u"it is a folder"), std::u16string::npos);
  EXPECT_TRUE(fs::is_directory(folder_ / "report.docTea.ENCRYPTED"));
  EXPECT_FALSE(window.form.Busy());
}

TEST_F(FormFileTest, CancelLeavesNoDestinationAndAnOldOneAsItWas) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kTea);
  window.toolkit.replace_answer = ReplaceAction::kReplace;
  for (bool old_destination : {false, true}) {
    SCOPED_TRACE(old_destination ? "over an old destination" : "no old destination");
    // The second round adds an old result, so the replace question comes and is answered Replace.
    if (old_destination) Write("report.docTea.ENCRYPTED", "old");
    const std::vector<std::string> before = Files();

    window.toolkit.open_answers = {source};
    window.toolkit.Click(Control::kEncryptFile);
    // Cancel is pressed before the worker runs, so the status says it is cancelling until the job
    // ends.
    window.toolkit.Click(Control::kCancel);
    EXPECT_EQ(window.toolkit.status, u"Cancelling …");
    window.toolkit.FinishBackground();

    // Neither round leaves a new file, and the old result keeps its content "old".
    EXPECT_EQ(Files(), before);
    if (old_destination) {
      EXPECT_EQ(Read(folder_ / "report.docTea.ENCRYPTED"), "old");
    }
    EXPECT_EQ(window.toolkit.status, u"Cancelled; nothing was written.");
    EXPECT_TRUE(window.toolkit.boxes.empty());
    EXPECT_TRUE(window.toolkit.disabled.empty());
  }
}

TEST_F(FormFileTest, ADroppedFileIsEncryptedOrDecryptedAsTheUserAnswers) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";

  // The answer None ends the question and nothing runs; a single file is not offered conversion.
  window.toolkit.ask_answer = FileAction::kNone;
  window.toolkit.Drop(source);
  ASSERT_EQ(window.toolkit.asked.size(), 1u);
  EXPECT_EQ(window.toolkit.asked[0].text, u"Encrypt or decrypt 'report.doc' with Tea?");
  EXPECT_FALSE(window.toolkit.asked[0].offer_convert);
  EXPECT_FALSE(window.toolkit.WorkPending());

  // Drops need no dialog, because the path comes from the drop; that is why open_requests is still
  // empty at the end.
  window.toolkit.ask_answer = FileAction::kEncrypt;
  window.toolkit.Drop(source);
  window.toolkit.FinishBackground();
  const fs::path encrypted = folder_ / "report.docTea.ENCRYPTED";
  EXPECT_EQ(Read(encrypted), "k|hello");

  // The result is dropped back and decrypted to its name plus ".DECRYPTED".
  window.toolkit.ask_answer = FileAction::kDecrypt;
  window.toolkit.Drop(encrypted);
  window.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "report.docTea.ENCRYPTED.DECRYPTED"), "hello");
  EXPECT_TRUE(window.toolkit.open_requests.empty());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ClosingReleasesTheCipherAndStopsRunningWork) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kTea);
  EXPECT_EQ(FakeCipher::live, 1);
  // Close without work releases the object at once.
  window.toolkit.Close();
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_EQ(FakeCipher::live, 0);

  window.toolkit.SetListIndex(kTea);
  window.toolkit.open_answers = {source};
  window.toolkit.Click(Control::kEncryptFile);
  window.toolkit.Close();  // cancels, waits for the worker, releases
  EXPECT_FALSE(window.toolkit.WorkPending());
  EXPECT_FALSE(window.form.Busy());
  EXPECT_TRUE(window.toolkit.disabled.empty());
  EXPECT_FALSE(window.toolkit.progress_visible);
  // The status is read right after Close, so any change made by a late completion would show.
  const std::u16string status = window.toolkit.status;
  window.toolkit.RunPosted();  // a completion arriving late changes nothing
  EXPECT_EQ(window.toolkit.status, status);
  // Only the source remains: the closed job left no destination.
  EXPECT_EQ(Files(), std::vector<std::string>{"report.doc"});
  EXPECT_EQ(FakeCipher::live, 0);
}

TEST(FormPassword, AnEmptyBoxBeforeAnyKeyWasGivenIsRefusedByEveryAction) {
  for (const Action& action : kCheckedActions) {
    SCOPED_TRACE(action.name);
    testing::Sandbox box;
    const fs::path source = box.Write("report.doc", "hello");
    Window window;
    // Chosen by its text; the empty box that follows comes before any key was given to this
    // object.
    window.toolkit.SelectItem(u"RC4");
    window.text(Control::kPassword).clear();
    window.toolkit.open_answers = {source};
    window.toolkit.ask_answer = FileAction::kEncrypt;
    // With the Encrypt answer ready, each action gets as far as it can before the password check.
    action.click(window.toolkit);

    ASSERT_FALSE(window.toolkit.boxes.empty());
    ExpectBox(window.toolkit.boxes.back(), PasswordNeededBox(u"RC4"));
    // Focus goes to the password box, unlike the select box, which focuses the list.
    EXPECT_EQ(window.toolkit.focus, Control::kPassword);
    EXPECT_EQ(window.text(Control::kOutputText), u"Out");
    EXPECT_TRUE(window.toolkit.open_requests.empty());
    // Several files are asked about first: converting them needs no password in the box.
    EXPECT_EQ(window.toolkit.asked.empty(), action.name != std::string("dropped files"));
    EXPECT_FALSE(window.toolkit.WorkPending());
    // For every action the source stays alone in the sandbox.
    EXPECT_EQ(box.Names(), std::vector<std::string>{"report.doc"});
  }
}

TEST(FormPassword, AnEmptyBoxReusesAKeyOnlyOnceOneReachedTheObject) {
  struct Case {
    const char* name;
    std::function<void(Window&, const fs::path& folder)> before;
    bool key_given;
  };
  // key_given says whether the earlier action's password reached the object. The failed decryption
  // of "In" still counts as given; the code page refusals and the missing source do not.
  const std::vector<Case> cases = {
      {"text encrypted with a password",
       [](Window& w, const fs::path&) { w.toolkit.Click(Control::kEncryptText); }, true},
      {"text decryption that failed after setting the key",
       [](Window& w, const fs::path&) { w.toolkit.Click(Control::kDecryptText); }, true},
      {"password the code page refuses",
       [](Window& w, const fs::path&) {
         w.text(Control::kPassword) = u"\u4E2D";
         w.toolkit.Click(Control::kEncryptText);
       },
       false},
      {"text the code page refuses",
       [](Window& w, const fs::path&) {
         w.text(Control::kInputText) = u"\u4E2D";
         w.toolkit.Click(Control::kEncryptText);
       },
       false},
      {"file encrypted with a password",
       [](Window& w, const fs::path& folder) {
         w.toolkit.open_answers = {folder / "a.txt"};
         w.toolkit.Click(Control::kEncryptFile);
         w.toolkit.FinishBackground();
       },
       true},
      {"file job whose source was missing",
       [](Window& w, const fs::path& folder) {
         w.toolkit.open_answers = {folder / "missing.txt"};
         w.toolkit.Click(Control::kEncryptFile);
         w.toolkit.FinishBackground();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Sandbox box;
    // Only a.txt is written, so the last case's missing.txt really is absent.
    box.Write("a.txt", "data");
    Window window;
    window.toolkit.SetListIndex(kTea);
    window.toolkit.SetText(Control::kPassword, u"k");
    c.before(window, box.Root());
    // Cleared so that only the follow-up encryption's boxes are checked.
    window.toolkit.boxes.clear();

    // Empty box, then encrypt: the result is "k|In" if the object kept "k", and otherwise the
    // password needed box.
    window.text(Control::kPassword).clear();
    window.text(Control::kInputText) = u"In";
    window.toolkit.Click(Control::kEncryptText);
    if (c.key_given) {
      EXPECT_TRUE(window.toolkit.boxes.empty());
      EXPECT_EQ(window.text(Control::kOutputText), u"k|In");
    } else {
      ASSERT_EQ(window.toolkit.boxes.size(), 1u);
      ExpectBox(window.toolkit.boxes[0], PasswordNeededBox(u"Tea"));
    }
  }
}

TEST(FormStatus, ALaterActionClearsTheStatusOfAnEarlierFileJob) {
  // Each later action, even the failing text decryption, must clear the status left by the
  // cancelled job.
  const std::vector<Action> later = {
      {"encrypt text", [](FakeToolkit& t) { t.Click(Control::kEncryptText); }},
      {"failing decrypt text", [](FakeToolkit& t) { t.Click(Control::kDecryptText); }},
      {"swap", [](FakeToolkit& t) { t.Click(Control::kSwap); }},
      {"another choice in the list", [](FakeToolkit& t) { t.SetListIndex(kTea); }},
  };
  for (const Action& action : later) {
    SCOPED_TRACE(action.name);
    testing::Sandbox box;
    Window window;
    window.toolkit.SetListIndex(kTea);
    window.toolkit.open_answers = {box.Write("a.txt", "data")};
    window.toolkit.Click(Control::kEncryptFile);
    // Cancel is pressed before the worker runs, so the status settles at the cancelled message.
    window.toolkit.Click(Control::kCancel);
    window.toolkit.FinishBackground();
    ASSERT_EQ(window.toolkit.status, u"Cancelled; nothing was written.");
    action.click(window.toolkit);
    EXPECT_EQ(window.toolkit.status, u"");
  }
}

TEST(FormStatus, ADialogCancelledOrAnActionDuringAJobLeavesTheStatus) {
  testing::Sandbox box;
  Window window;
  window.toolkit.SetListIndex(kTea);
  window.toolkit.open_answers = {box.Write("a.txt", "data")};
  window.toolkit.Click(Control::kEncryptFile);
  // The status of the running job. Swap may run meanwhile and must not change it.
  const std::u16string running = window.toolkit.status;
  window.toolkit.Click(Control::kSwap);  // allowed meanwhile
  EXPECT_EQ(window.toolkit.status, running);
  window.toolkit.FinishBackground();
  // The finished job's status, which a cancelled dialog must leave as it is.
  const std::u16string done = window.toolkit.status;
  window.toolkit.Click(Control::kEncryptFile);  // the dialog is cancelled
  EXPECT_EQ(window.toolkit.status, done);
}

// Algorithms whose ciphers raise no Progress event.
constexpr Algorithm kQuietAlgorithms[] = {
    {"Crypto API", StoredForm::kStream, false, 0, &MakeQuietFake},
};

TEST_F(FormFileTest, AnAlgorithmWithoutProgressShowsTheShareOfTheInputDone) {
  // Four pieces of 1 MiB each, less 100 bytes, so the last piece is short but still counts. After
  // the reset, the shares 0/4 to 4/4 give 0, 25, 50, 75 and 100.
  constexpr std::size_t kPieces = 4;
  const fs::path source = Write("big.bin", std::string(kPieces * (1 << 20) - 100, 'x'));
  // A separate window over the quiet list, whose only item is at index 1.
  Window quiet(kQuietAlgorithms);
  quiet.toolkit.SetListIndex(1);
  quiet.toolkit.open_answers = {source};
  quiet.toolkit.Click(Control::kEncryptFile);
  quiet.toolkit.FinishBackground();
  // The bar's reset, then one step per piece of input, ending at 100.
  EXPECT_EQ(quiet.toolkit.progress, (std::vector<int>{0, 0, 25, 50, 75, 100}));
  EXPECT_TRUE(fs::exists(folder_ / "big.binCrypto API.ENCRYPTED"));
}

TEST_F(FormFileTest, CancelStopsAnAlgorithmWithoutProgressBetweenTwoPieces) {
  const fs::path source = Write("big.bin", std::string(4 << 20, 'x'));
  Window quiet(kQuietAlgorithms);
  quiet.toolkit.SetListIndex(1);
  quiet.toolkit.open_answers = {source};
  quiet.toolkit.Click(Control::kEncryptFile);
  // The user presses Cancel once the bar has moved.
  std::size_t posts = 0;
  // Counts the toolkit's posts and clicks Cancel during the second one. The bar stopping at 25
  // shows that the job stopped before the next piece, and nothing was written.
  quiet.toolkit.while_posting = [&] {
    if (++posts == 2) quiet.toolkit.Click(Control::kCancel);
  };
  quiet.toolkit.FinishBackground();
  EXPECT_EQ(quiet.toolkit.status, u"Cancelled; nothing was written.");
  EXPECT_EQ(Files(), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(quiet.toolkit.progress, (std::vector<int>{0, 0, 25}));
}

TEST_F(FormFileTest, AFailedDecryptionNamesTheFileAndTheLikelyCause) {
  // Real Tea: the file is encrypted under "right" and then decrypted under "wrong".
  Window real(Algorithms());
  real.toolkit.SelectItem(u"Tea");
  real.text(Control::kPassword) = u"right";
  real.toolkit.open_answers = {Write("report.doc", "hello")};
  real.toolkit.Click(Control::kEncryptFile);
  real.toolkit.FinishBackground();

  const fs::path encrypted = folder_ / "report.docTea.ENCRYPTED";
  real.text(Control::kPassword) = u"wrong";
  real.toolkit.open_answers = {encrypted};
  real.toolkit.Click(Control::kDecryptFile);
  real.toolkit.FinishBackground();
  ASSERT_EQ(real.toolkit.boxes.size(), 1u);
  // The cipher's message comes from SizeMessage("Tea"), and the box adds the likely cause and what
  // to do. Only the source and its encrypted file remain.
  ExpectBox(real.toolkit.boxes[0],
            FileErrorBox(Direction::kDecrypt, Utf8ToUtf16(testing::SizeMessage("Tea")), encrypted,
                         u"wrong password, wrong algorithm, or a damaged file",
                         u"Check the password and the algorithm in the list; a file that was cut "
                         u"short or changed cannot be decrypted."));
  EXPECT_EQ(Files(), (std::vector<std::string>{"report.doc", "report.docTea.ENCRYPTED"}));
}

// A file too short to be a container says more than its error's bare words.
TEST_F(FormFileTest, AFileTooShortToDecryptGetsTheLikelyCauseAndWhatToDo) {
  Window real(Algorithms());
  real.toolkit.SelectItem(u"Tea");
  real.text(Control::kPassword) = u"pw";
  // Five bytes, too short for a Tea container; the bare "Subscript out of range" gets a cause and
  // advice added.
  const fs::path tiny = Write("tinyTea.ENCRYPTED", "12345");
  real.toolkit.open_answers = {tiny};
  real.toolkit.Click(Control::kDecryptFile);
  real.toolkit.FinishBackground();
  ASSERT_EQ(real.toolkit.boxes.size(), 1u);
  ExpectBox(real.toolkit.boxes[0],
            FileErrorBox(Direction::kDecrypt, u"Subscript out of range", tiny,
                         u"its length does not fit the container: it was cut short or damaged, "
                         u"or the password or algorithm is wrong",
                         u"Check the password and the algorithm in the list; a file that was cut "
                         u"short or changed cannot be decrypted."));
}

// A name's line breaks, escape sequences and bytes that are not UTF-8 show as
// \xNN in the window as on the command line: they can neither break a line
// nor pass for another name.
TEST_F(FormFileTest, NamesShowTheirControlCharactersAndForeignBytesEscaped) {
  // The last name component holds a line break, an escape sequence and the byte 0xFF. In the
  // status each of these shows as \xNN, while the folder part shows as it is.
  const fs::path odd = Write("new\nline\x1b[2J\xFF.txt", "text");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  window.toolkit.open_answers = {odd};
  window.toolkit.Click(Control::kEncryptFile);
  window.toolkit.FinishBackground();
  const std::u16string shown =
      Utf8ToUtf16(folder_.string()) + u"/new\\x0Aline\\x1B[2J\\xFF.txtTea.ENCRYPTED";
  EXPECT_EQ(window.toolkit.status, u"Encrypted to " + shown);
}

// Refused without waiting for a writer to the pipe, and with nothing written.
TEST_F(FormFileTest, APipeOrADeviceIsRefusedAsNoRegularFile) {
  const fs::path fifo = folder_ / "pipe";
  // A FIFO in the sandbox; opening it to read would block while it has no writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  window.toolkit.SetListIndex(kTea);
  // /dev/null is a character device. Both sources must get the not-a-regular-file message and no
  // destination.
  for (const fs::path& source : {fifo, fs::path("/dev/null")}) {
    SCOPED_TRACE(source.string());
    window.toolkit.boxes.clear();
    window.toolkit.open_answers = {source};
    window.toolkit.Click(Control::kEncryptFile);
    window.toolkit.FinishBackground();
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    ExpectBox(window.toolkit.boxes[0],
              FileErrorBox(
                  Direction::kEncrypt,
                  u"Cannot read '" + Utf8ToUtf16(source.string()) + u"': it is not a regular file",
                  source));
  }
  // Only the pipe is in the sandbox, and nothing was written beside /dev/null.
  EXPECT_EQ(Files(), std::vector<std::string>{"pipe"});
  EXPECT_FALSE(fs::exists("/dev/nullTea.ENCRYPTED"));
}

// Files named on the command line wait for the user: nothing is asked and
// nothing runs until a file button is pressed, which then takes them instead
// of a dialog; choosing in the list (arrow keys) starts nothing.
TEST_F(FormFileTest, OfferedFilesWaitInTheStatusLineUntilAFileButtonRunsThemAsOneBatch) {
  // The first name tells Gost and the second tells nothing. Because the names disagree, the index
  // stays at "Select".
  const fs::path first = Write("one.docGost.ENCRYPTED", "k|one");
  const fs::path second = Write("two.doc", "two");
  window.text(Control::kPassword).clear();
  // Offering files starts nothing: the status counts them and says what to do, and focus goes to
  // the list.
  window.form.OfferFiles({first, second});
  EXPECT_EQ(window.toolkit.status,
            u"2 files waiting: choose an algorithm, type the password, press Encrypt File or "
            u"Decrypt File; or press Convert to age");
  EXPECT_EQ(window.toolkit.focus, Control::kAlgorithmList);
  EXPECT_EQ(window.toolkit.index, 0);  // the names disagree: the user chooses
  // Moving through the list asks nothing and starts nothing. Once an item is chosen, the status
  // drops "choose an algorithm".
  for (int index : {kTea, kCryptoApi, kTea}) window.toolkit.SetListIndex(index);
  EXPECT_TRUE(window.toolkit.asked.empty());
  EXPECT_TRUE(window.toolkit.boxes.empty());
  EXPECT_FALSE(window.toolkit.WorkPending());
  EXPECT_EQ(window.toolkit.status,
            u"2 files waiting: type the password, press Encrypt File or Decrypt File; or press "
            u"Convert to age");

  // Without a password the files wait on.
  window.toolkit.Click(Control::kEncryptFile);
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  ExpectBox(window.toolkit.boxes[0], PasswordNeededBox(u"Tea"));
  EXPECT_FALSE(window.toolkit.WorkPending());

  // This press takes the two waiting files without a dialog or a question.
  window.text(Control::kPassword) = u"k";
  window.toolkit.Click(Control::kEncryptFile);
  EXPECT_TRUE(window.toolkit.open_requests.empty());
  EXPECT_TRUE(window.toolkit.asked.empty());
  window.toolkit.FinishBackground();
  // Encrypt File encrypts even the Gost file again with Tea, so "k|one" becomes "k|k|one" under a
  // second suffix.
  EXPECT_EQ(Read(folder_ / "one.docGost.ENCRYPTEDTea.ENCRYPTED"), "k|k|one");
  EXPECT_EQ(Read(folder_ / "two.docTea.ENCRYPTED"), "k|two");
  EXPECT_EQ(window.toolkit.status, u"2 done, 0 failed, 0 skipped");

  // Done with them: the next press asks for files again.
  window.toolkit.Click(Control::kEncryptFile);
  // The batch was used up, so this press opens a dialog.
  EXPECT_EQ(window.toolkit.open_requests.size(), 1u);
}

TEST_F(FormFileTest, AnOfferedFileWhoseNameTellsItsAlgorithmChoosesItAndWaitsForDecryptFile) {
  const fs::path file = Write("report.docGost.ENCRYPTED", "k|hello");
  // The name tells Gost, so the form chooses it and moves focus to the password box; the file
  // still waits for a press.
  window.form.OfferFiles({file});
  EXPECT_EQ(window.toolkit.ItemText(window.toolkit.index), u"Gost");
  EXPECT_EQ(window.toolkit.focus, Control::kPassword);
  EXPECT_EQ(window.toolkit.status,
            u"'report.docGost.ENCRYPTED' is waiting: type the password, press Encrypt File or "
            u"Decrypt File; or press Convert to age");
  EXPECT_FALSE(window.toolkit.WorkPending());
  window.text(Control::kPassword) = u"k";
  // Decrypt File takes the waiting file, with no dialog and no question.
  window.toolkit.Click(Control::kDecryptFile);
  window.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "report.docGost.ENCRYPTED.DECRYPTED"), "hello");
  EXPECT_TRUE(window.toolkit.open_requests.empty());
  EXPECT_TRUE(window.toolkit.asked.empty());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ADroppedFileWhoseNameTellsTheAlgorithmChoosesIt) {
  const fs::path file = Write("report.docSkipJack.ENCRYPTED", "pw|hello");
  window.text(Control::kPassword) = u"pw";
  window.toolkit.ask_answer = FileAction::kDecrypt;
  // The item is chosen from the name before the question; the answer Decrypt then runs with "pw".
  window.toolkit.Drop(file);
  EXPECT_EQ(window.toolkit.ItemText(window.toolkit.index), u"SkipJack");
  window.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "report.docSkipJack.ENCRYPTED.DECRYPTED"), "hello");
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST(FormLoad, TheProgramsFormatsEndWithAgeAfterTheSevenAlgorithms) {
  Window window(Formats());
  EXPECT_EQ(window.toolkit.items,
            (std::vector<std::u16string>{u"Select", u"BlowFish", u"Crypto API", u"DES", u"Gost",
                                         u"RC4", u"SkipJack", u"Tea", u"age"}));
  // Choosing age makes a cipher object and shows no box.
  window.toolkit.SelectItem(u"age");
  EXPECT_TRUE(window.form.HasCipher());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

// age's ASCII armor: printable lines between these two.
constexpr std::u16string_view kArmorBegin = u"-----BEGIN AGE ENCRYPTED FILE-----\n";
constexpr std::u16string_view kArmorEnd = u"-----END AGE ENCRYPTED FILE-----\n";

TEST(FormAge, TextBecomesArmorAndBackUnderAnyPassphraseWithoutALengthWarning) {
  Window window(Formats());
  window.toolkit.SelectItem(u"age");
  // Characters the code page has not, and longer than any legacy algorithm uses.
  const std::u16string passphrase = u"\u5BC6\u7801 " + std::u16string(300, u'x');
  window.text(Control::kPassword) = passphrase;
  window.text(Control::kInputText) = u"Attack at dawn, caf\u00E9 \u20AC5";
  // The work runs off the window's thread, so the armor appears only once it is finished.
  window.toolkit.Click(Control::kEncryptText);
  window.toolkit.FinishBackground();  // age runs off the window's thread
  ASSERT_TRUE(window.toolkit.boxes.empty()) << Utf16ToUtf8(window.toolkit.boxes[0].text);
  const std::u16string armor = window.text(Control::kOutputText);
  EXPECT_TRUE(armor.starts_with(kArmorBegin)) << Utf16ToUtf8(armor);
  EXPECT_TRUE(armor.ends_with(kArmorEnd)) << Utf16ToUtf8(armor);
  EXPECT_TRUE(std::all_of(armor.begin(), armor.end(),
                          [](char16_t ch) { return ch == u'\n' || (ch >= 0x20 && ch < 0x7F); }));
  // An empty status means no password-length warning, even for more than 300 characters.
  EXPECT_EQ(window.toolkit.status, u"");

  // The armor is decrypted as the box holds it, with the passphrase the
  // object keeps when the box is emptied.
  window.toolkit.Click(Control::kSwap);
  window.text(Control::kPassword).clear();
  window.toolkit.Click(Control::kDecryptText);
  window.toolkit.FinishBackground();  // age runs off the window's thread
  EXPECT_TRUE(window.toolkit.boxes.empty());
  EXPECT_EQ(window.text(Control::kOutputText), u"Attack at dawn, caf\u00E9 \u20AC5");

  // A wrong passphrase gives one box and leaves the earlier output as it was.
  window.text(Control::kPassword) = u"another";
  window.toolkit.Click(Control::kDecryptText);
  window.toolkit.FinishBackground();  // age runs off the window's thread
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  EXPECT_EQ(window.text(Control::kOutputText), u"Attack at dawn, caf\u00E9 \u20AC5");
}

// Text goes into age as UTF-8, as age itself reads and writes it, so that any
// character works; a plaintext that is not UTF-8 still shows byte for byte.
TEST(FormAge, PlainTextIsUtf8AsAgeReadsItAndOtherBytesComeBackExactly) {
  Window window(Formats());
  window.toolkit.SelectItem(u"age");
  window.text(Control::kPassword) = u"k";
  // Cyrillic, CJK and an emoji outside the BMP, none of which the code page holds.
  const std::u16string text = u"\u041F\u0440\u0438\u0432\u0435\u0442 \u4E16\u754C \U0001F600";
  window.text(Control::kInputText) = text;
  window.toolkit.Click(Control::kEncryptText);
  window.toolkit.FinishBackground();  // age runs off the window's thread
  ASSERT_TRUE(window.toolkit.boxes.empty()) << Utf16ToUtf8(window.toolkit.boxes[0].text);
  // An age decryptor independent of the form reads the box's armor under "k" and must give the
  // text's UTF-8 bytes.
  const std::unique_ptr<age::Decryptor> age_reader = age::DecryptWithPassphrase(SecretBytes{'k'});
  EXPECT_EQ(testing::TextOf(testing::RunStream(
                *age_reader, testing::BytesOf(Utf16ToUtf8(window.text(Control::kOutputText))))),
            Utf16ToUtf8(text));

  // Four bytes that are not valid UTF-8.
  const Bytes binary = {0xFF, 0x00, 0x80, 0xC3};
  const std::unique_ptr<age::Encryptor> age_writer =
      age::EncryptWithPassphrase(SecretBytes{'k'}, age::Armor::kArmored, 10);
  // FromAnsi turns the armor's bytes into the input box's text.
  window.text(Control::kInputText) = FromAnsi(testing::RunStream(*age_writer, binary));
  window.toolkit.Click(Control::kDecryptText);
  window.toolkit.FinishBackground();  // age runs off the window's thread
  ASSERT_TRUE(window.toolkit.boxes.empty()) << Utf16ToUtf8(window.toolkit.boxes[0].text);
  // The plaintext is shown byte for byte through the code page, as FromAnsi shows it, rather than
  // decoded as UTF-8.
  EXPECT_EQ(window.text(Control::kOutputText), FromAnsi(binary));
}

TEST_F(FormFileTest, AgeWritesNameDotAgeAndDecryptsToTheNameOnlyWhenItIsFree) {
  Window age(Formats());
  age.toolkit.SelectItem(u"age");
  age.text(Control::kPassword) = u"correct horse";
  const fs::path source = Write("report.doc", "the report");
  age.toolkit.open_answers = {source};
  age.toolkit.Click(Control::kEncryptFile);
  age.toolkit.FinishBackground();
  // age appends ".age" to the whole name.
  const fs::path encrypted = folder_ / "report.doc.age";
  ASSERT_TRUE(age.toolkit.boxes.empty()) << Utf16ToUtf8(age.toolkit.boxes[0].text);
  EXPECT_TRUE(Read(encrypted).starts_with("age-encryption.org/v1\n"));
  EXPECT_EQ(age.toolkit.status, u"Encrypted to " + Utf8ToUtf16(encrypted.string()));

  // report.doc is there (it may be the original): it is kept, and nothing runs.
  age.toolkit.open_answers = {encrypted};
  age.toolkit.Click(Control::kDecryptFile);
  // Decrypting aims at the name without ".age", which is report.doc and exists. The form therefore
  // refuses before any work and keeps that file.
  EXPECT_EQ(age.toolkit.open_requests.back().filter,
            u"Files encrypted with age (age)|*.age|All files (*)|*");
  EXPECT_FALSE(age.toolkit.WorkPending());
  ASSERT_EQ(age.toolkit.boxes.size(), 1u);
  ExpectBox(age.toolkit.boxes[0],
            {u"'" + Utf8ToUtf16(source.string()) +
                 u"' exists already and is kept, as it may be the original: move or rename it, "
                 u"then decrypt again.",
             u"", MessageIcon::kWarning, u"File: " + Utf8ToUtf16(encrypted.string())});
  EXPECT_EQ(Read(source), "the report");

  // With report.doc removed the name is free, and decryption writes it; the box count is still the
  // earlier one.
  fs::remove(source);
  age.toolkit.open_answers = {encrypted};
  age.toolkit.Click(Control::kDecryptFile);
  age.toolkit.FinishBackground();
  EXPECT_EQ(Read(source), "the report");
  EXPECT_EQ(age.toolkit.status, u"Decrypted to " + Utf8ToUtf16(source.string()));
  EXPECT_EQ(age.toolkit.boxes.size(), 1u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"report.doc", "report.doc.age"}));
}

TEST_F(FormFileTest, ADroppedAgeFileChoosesAgeByItsName) {
  Window age(Formats());
  age.text(Control::kPassword) = u"k";
  // Only the header line is written; the name's ".age" picks the item before the question is
  // asked.
  const fs::path file = Write("notes.txt.age", "age-encryption.org/v1\n");
  age.toolkit.ask_answer = FileAction::kNone;
  age.toolkit.Drop(file);
  EXPECT_EQ(age.toolkit.ItemText(age.toolkit.index), u"age");
  ASSERT_EQ(age.toolkit.asked.size(), 1u);
  EXPECT_EQ(age.toolkit.asked[0].text, u"Encrypt or decrypt 'notes.txt.age' with age?");
}

// Algorithms that use only so many characters of a password.
constexpr Algorithm kLimitedAlgorithms[] = {
    {"DES", StoredForm::kBlockContainer, true, 8, &MakeFake},
};

TEST_F(FormFileTest, APasswordLongerThanTheAlgorithmUsesIsNamedInTheStatusLine) {
  const std::u16string warning =
      u"DES uses only the first 8 characters of a password; the rest does not count.";
  const fs::path a = Write("a.txt", "a");
  const fs::path b = Write("b.txt", "b");
  struct Case {
    const char* name;
    std::function<void(Window&)> act;
    std::u16string status;  // without the warning
  };
  // Each case runs twice in a fresh window. "12345678" has 8 characters and adds nothing;
  // "123456789" has 9 and adds the warning, after " — " when the status already has text. For text
  // encryption the status is empty, so it becomes the warning alone.
  const std::vector<Case> cases = {
      {"text", [](Window& w) { w.toolkit.Click(Control::kEncryptText); }, u""},
      {"file",
       [&](Window& w) {
         w.toolkit.open_answers = {a};
         w.toolkit.Click(Control::kEncryptFile);
         w.toolkit.FinishBackground();
       },
       u"Encrypted to " + Utf8ToUtf16(a.string()) + u"DES.ENCRYPTED"},
      {"several files",
       [&](Window& w) {
         w.toolkit.open_answers = {std::vector<fs::path>{a, b}};
         w.toolkit.Click(Control::kEncryptFile);
         w.toolkit.FinishBackground();
       },
       u"2 done, 0 failed, 0 skipped"},
  };
  for (const Case& c : cases) {
    for (const std::u16string password : {u"12345678", u"123456789"}) {
      SCOPED_TRACE(std::string(c.name) + " with " + Utf16ToUtf8(password));
      Window limited(kLimitedAlgorithms);
      limited.toolkit.SelectItem(u"DES");
      limited.toolkit.replace_answer = ReplaceAction::kReplace;  // the earlier round's results
      limited.text(Control::kPassword) = password;
      c.act(limited);
      EXPECT_TRUE(limited.toolkit.boxes.empty());
      std::u16string expected = c.status;
      if (password.size() > 8) expected += (expected.empty() ? u"" : u" \u2014 ") + warning;
      EXPECT_EQ(limited.toolkit.status, expected);
    }
  }
}

// A window with the real algorithms, on "Select", whose folder holds a Tea
// file under a name that tells nothing.
class FormIdentifyTest : public FormFileTest {
 protected:
  // Encrypts report.doc with Tea under "right", renames the result to a name that tells nothing,
  // and goes back to "Select". Base members are built first, so Write and folder_ are ready here.
  FormIdentifyTest() {
    real_.text(Control::kPassword) = u"right";
    real_.toolkit.SelectItem(u"Tea");
    real_.toolkit.open_answers = {Write("report.doc", "the report")};
    real_.toolkit.Click(Control::kEncryptFile);
    real_.toolkit.FinishBackground();
    fs::rename(folder_ / "report.docTea.ENCRYPTED", mystery_);
    real_.toolkit.SetListIndex(0);
  }

  // real_ and then mystery_ are initialised in declaration order, before the constructor body
  // runs.
  Window real_{Formats()};
  const fs::path mystery_ = folder_ / "mystery.bin";
};

TEST_F(FormIdentifyTest, DecryptingOnSelectOffersTheOneAlgorithmThatFitsAndUsesItOnYes) {
  // Answers No first, then Yes. Only Yes starts work, and the list keeps "Select" either way.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    real_.toolkit.yes_answer = yes;
    real_.toolkit.questions.clear();
    real_.toolkit.open_answers = {mystery_};
    real_.toolkit.Click(Control::kDecryptFile);
    const OpenRequest& request = real_.toolkit.open_requests.back();
    EXPECT_EQ(request.filter, EncryptedFilesFilter() + u"|All files (*)|*");
    EXPECT_EQ(request.title, u"Select the file to decrypt");
    // Identification takes a single file: multi-select is off.
    EXPECT_EQ(request.flags & kAllowMultiSelect, 0u);
    ASSERT_EQ(real_.toolkit.questions.size(), 1u);
    EXPECT_EQ(real_.toolkit.questions[0].text, u"mystery.bin looks like Tea. Decrypt it with Tea?");
    EXPECT_EQ(real_.toolkit.questions[0].title, u"Decrypt with Tea?");
    // The list keeps "Select", so the next unnamed file is identified again.
    EXPECT_EQ(real_.toolkit.ItemText(real_.toolkit.index), u"Select");
    EXPECT_EQ(real_.toolkit.WorkPending(), yes);
  }
  // The Yes round's job ends here. The result is the chosen name plus ".DECRYPTED", with no
  // algorithm in it.
  real_.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "mystery.bin.DECRYPTED"), "the report");
  EXPECT_TRUE(real_.toolkit.boxes.empty());
}

TEST_F(FormIdentifyTest, ADroppedFileOnSelectIsOfferedTheSameWay) {
  real_.toolkit.yes_answer = true;
  // A drop on "Select" leads to the same identification question, not to the encrypt-or-decrypt
  // question.
  real_.toolkit.Drop(mystery_);
  ASSERT_EQ(real_.toolkit.questions.size(), 1u);
  EXPECT_TRUE(real_.toolkit.asked.empty());
  real_.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "mystery.bin.DECRYPTED"), "the report");
}

TEST_F(FormIdentifyTest, SeveralFitsAreNamedAndNoneOrAnUnreadableFileIsRefused) {
  // Three bytes of RC4 output decrypt to text too short to judge: RC4 is named,
  // but not taken as shown.
  real_.toolkit.SelectItem(u"RC4");
  // "abc" is encrypted with RC4 under "right" into shortRC4.ENCRYPTED.
  real_.toolkit.open_answers = {Write("short", "abc")};
  real_.toolkit.Click(Control::kEncryptFile);
  real_.toolkit.FinishBackground();
  real_.toolkit.SetListIndex(0);
  const fs::path few = folder_ / "shortRC4.ENCRYPTED";
  // 5000 characters of sample text, which no algorithm fits under "right".
  const fs::path noise = Write("noise.bin", testing::SampleText(5000));

  struct Case {
    fs::path file;
    FakeToolkit::Box box;
  };
  // Three refusals. A fit too short to trust gets an information box with no title; no fit and a
  // folder get the warning titled "Algorithm not found".
  const std::vector<Case> cases = {
      {few,
       {u"shortRC4.ENCRYPTED could be RC4 under this password. Choose its algorithm in the list, "
        u"then decrypt it again.",
        u"", MessageIcon::kInformation, u"File: " + Utf8ToUtf16(few.string())}},
      {noise,
       {u"Which algorithm 'noise.bin' was encrypted with could not be told. Check the password, "
        u"or choose the algorithm in the list.",
        u"Algorithm not found", MessageIcon::kWarning,
        u"File: " + Utf8ToUtf16(noise.string()) +
            u"\nDetails: no algorithm fits it under this password."}},
      {folder_,
       {u"Which algorithm '" + Utf8ToUtf16(folder_.filename().string()) +
            u"' was encrypted with could not be told. Check the password, or choose the "
            u"algorithm in the list.",
        u"Algorithm not found", MessageIcon::kWarning,
        u"File: " + Utf8ToUtf16(folder_.string()) + u"\nDetails: Cannot read '" +
            Utf8ToUtf16(folder_.string()) + u"': it is not a regular file."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    real_.toolkit.boxes.clear();
    // Reset so that the check below proves this click moved the focus to the list.
    real_.toolkit.focus.reset();
    real_.toolkit.open_answers = {c.file};
    real_.toolkit.Click(Control::kDecryptFile);
    ASSERT_EQ(real_.toolkit.boxes.size(), 1u);
    ExpectBox(real_.toolkit.boxes[0], c.box);
    EXPECT_EQ(real_.toolkit.focus, Control::kAlgorithmList);
    EXPECT_TRUE(real_.toolkit.questions.empty());
    EXPECT_EQ(real_.toolkit.index, 0);
    EXPECT_FALSE(real_.toolkit.WorkPending());
  }
}

TEST_F(FormIdentifyTest, AnAgeFileIsOfferedToAge) {
  // Holds age's header and a scrypt line, enough for identification to name age.
  const fs::path file = Write("letter", "age-encryption.org/v1\n-> scrypt AAAA 18\n");
  // Under any passphrase: age takes characters the code page has not.
  for (const std::u16string password : {u"right", u"p\u00E4\U0001F642"}) {
    SCOPED_TRACE(Utf16ToUtf8(password));
    real_.text(Control::kPassword) = password;
    real_.toolkit.questions.clear();
    // The answer No means nothing runs and the file is not touched.
    real_.toolkit.yes_answer = false;
    real_.toolkit.open_answers = {file};
    real_.toolkit.Click(Control::kDecryptFile);
    ASSERT_EQ(real_.toolkit.questions.size(), 1u);
    EXPECT_EQ(real_.toolkit.questions[0].text, u"letter looks like age. Decrypt it with age?");
    EXPECT_TRUE(real_.toolkit.boxes.empty());
  }
}

// The files under a folder with their contents, by their path in it.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Only regular files that are not links count. The keys are paths relative to folder, such as
    // "deep/b.txt", and the map keeps them sorted.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      contents[fs::relative(entry.path(), folder).string()] = testing::ReadFile(entry.path());
    }
  }
  return contents;
}

TEST_F(FormFileTest, SeveralChosenFilesRunAsOneBatchWithOneProgressBar) {
  const fs::path a = Write("a.txt", "alpha");
  const fs::path b = Write("b.txt", "beta");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  window.toolkit.open_answers = {std::vector<fs::path>{a, b}};
  window.toolkit.Click(Control::kEncryptFile);
  ASSERT_EQ(window.toolkit.open_requests.size(), 1u);
  // Multi-select is on for encryption, and the two chosen files run as one batch.
  EXPECT_NE(window.toolkit.open_requests[0].flags & kAllowMultiSelect, 0u);
  EXPECT_TRUE(window.form.Busy());
  EXPECT_TRUE(window.toolkit.progress_visible);
  EXPECT_EQ(window.toolkit.status, u"Encrypting 2 files …");
  EXPECT_TRUE(window.toolkit.disabled.contains(Control::kEncryptFile));

  window.toolkit.FinishBackground();
  EXPECT_EQ(Contents(folder_),
            (std::map<std::string, std::string>{{"a.txt", "alpha"},
                                                {"a.txtTea.ENCRYPTED", "k|alpha"},
                                                {"b.txt", "beta"},
                                                {"b.txtTea.ENCRYPTED", "k|beta"}}));
  EXPECT_EQ(window.toolkit.status, u"2 done, 0 failed, 0 skipped");
  // The bar starts at 0, ends at 100 and never goes back across both files.
  EXPECT_EQ(window.toolkit.progress.front(), 0);
  EXPECT_EQ(window.toolkit.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(window.toolkit.progress.begin(), window.toolkit.progress.end()));
  EXPECT_FALSE(window.toolkit.progress_visible);
  EXPECT_TRUE(window.toolkit.disabled.empty());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ADroppedFolderIsWalkedAsTheCommandLineWalksIt) {
  box_.Folder("docs/deep");
  Write("docs/a.txt", "a");
  Write("docs/deep/b.txt", "b");
  Write("docs/oldTea.ENCRYPTED", "k|old");  // a result of an earlier run
  // A link to a.txt. Contents skips links, and no result for the link appears in it.
  fs::create_symlink(folder_ / "docs/a.txt", folder_ / "docs/link");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";

  window.toolkit.ask_answer = FileAction::kEncrypt;
  window.toolkit.Drop(folder_ / "docs");
  ASSERT_EQ(window.toolkit.asked.size(), 1u);
  // A folder is offered conversion to age as well.
  EXPECT_EQ(window.toolkit.asked[0].text,
            u"Encrypt, decrypt or convert to age the files in 'docs' and its subfolders with Tea?");
  EXPECT_TRUE(window.toolkit.asked[0].offer_convert);
  window.toolkit.FinishBackground();
  EXPECT_EQ(Contents(folder_ / "docs"),
            (std::map<std::string, std::string>{{"a.txt", "a"},
                                                {"a.txtTea.ENCRYPTED", "k|a"},
                                                {"deep/b.txt", "b"},
                                                {"deep/b.txtTea.ENCRYPTED", "k|b"},
                                                {"oldTea.ENCRYPTED", "k|old"}}));
  // Two done and two skipped. The map shows no second suffix on the earlier result and no result
  // for the link.
  EXPECT_EQ(window.toolkit.status, u"2 done, 0 failed, 2 skipped");

  // Decrypting takes every file; the answer None does nothing.
  window.toolkit.ask_answer = FileAction::kNone;
  window.toolkit.Drop(std::vector<fs::path>{folder_ / "docs/deep"});
  EXPECT_FALSE(window.toolkit.WorkPending());
  EXPECT_EQ(window.toolkit.asked.size(), 2u);
}

// A folder given on the command line is a batch, as when dropped; a file
// dropped beside its own folder, or twice, runs once.
TEST_F(FormFileTest, AnOfferedFolderIsABatchAndRepeatedFilesRunOnce) {
  box_.Folder("docs");
  Write("docs/a.txt", "a");
  Write("docs/b.txt", "b");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  // Offering a folder names it in the status as one waiting item.
  window.form.OfferFiles({folder_ / "docs"});
  EXPECT_EQ(window.toolkit.status,
            u"'docs' is waiting: type the password, press Encrypt File or Decrypt File; or press "
            u"Convert to age");
  window.toolkit.Click(Control::kEncryptFile);
  window.toolkit.FinishBackground();
  EXPECT_EQ(window.toolkit.status, u"2 done, 0 failed, 0 skipped");

  // The results are removed, so the drop below meets none and asks no replace question.
  fs::remove(folder_ / "docs/a.txtTea.ENCRYPTED");
  fs::remove(folder_ / "docs/b.txtTea.ENCRYPTED");
  window.toolkit.ask_answer = FileAction::kEncrypt;
  // The folder, a.txt, and a.txt again through "./" name only two distinct files, so the status
  // counts 2 done, not 4.
  window.toolkit.Drop(
      std::vector<fs::path>{folder_ / "docs", folder_ / "docs/a.txt", folder_ / "docs/./a.txt"});
  window.toolkit.FinishBackground();
  EXPECT_EQ(window.toolkit.status, u"2 done, 0 failed, 0 skipped");
  EXPECT_EQ(Read(folder_ / "docs/a.txtTea.ENCRYPTED"), "k|a");
}

TEST_F(FormFileTest, ABatchNamesEachFailedFileWithItsReasonAndRunsTheOthers) {
  const fs::path good = Write("good.ENCRYPTED", "k|fine");
  const fs::path bad = Write("bad.ENCRYPTED", "other|data");
  // A folder with no permissions, which cannot be read unless the test runs as root.
  const fs::path locked = box_.Folder("locked", fs::perms::none);
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  window.toolkit.ask_answer = FileAction::kDecrypt;
  window.toolkit.Drop(std::vector<fs::path>{bad, good, locked});
  window.toolkit.FinishBackground();

  // Files fail one by one: "k|fine" still decrypts, while "other|data" fails and writes nothing.
  EXPECT_EQ(Read(folder_ / "good.ENCRYPTED.DECRYPTED"), "fine");
  EXPECT_FALSE(fs::exists(folder_ / "bad.ENCRYPTED.DECRYPTED"));
  const bool root = ::geteuid() == 0;  // reads any folder
  // The result "fine" is too short to be judged: written, and said to be not verified.
  EXPECT_EQ(window.toolkit.status, root ? u"1 done, 1 failed, 0 skipped; 1 not verified"
                                        : u"1 done, 2 failed, 0 skipped; 1 not verified");
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  // One line per failure, the path then the reason. The locked folder's line appears only when it
  // could not be read.
  std::u16string details =
      Utf8ToUtf16(bad.string()) + u": Error in Fake DecryptByte procedure (Wrong key).";
  if (!root) details += u"\n" + Utf8ToUtf16(locked.string()) + u": Permission denied";
  ExpectBox(window.toolkit.boxes[0],
            {root ? u"1 file could not be decrypted; nothing was written for it."
                  : u"2 files could not be decrypted; nothing was written for them.",
             u"", MessageIcon::kWarning, details});
}

TEST_F(FormFileTest, ABatchWithAPasswordTheCodePageRefusesIsRefusedOnceBeforeAnyJob) {
  const fs::path a = Write("a.txt", "a");
  const fs::path b = Write("b.txt", "b");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"\u4E2D";
  window.toolkit.open_answers = {std::vector<fs::path>{a, b}};
  window.toolkit.Click(Control::kEncryptFile);
  // The password is checked once, before the batch: no work, one box, and the sources alone.
  EXPECT_FALSE(window.toolkit.WorkPending());
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  ExpectBox(window.toolkit.boxes[0],
            ErrorBox(u"The password holds the character \u4E2D (U+4E2D), which the Windows-1252 "
                     u"code page cannot represent"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FormFileTest, CancelStopsTheWholeBatchAndLeavesOnlyFinishedResults) {
  const fs::path first = Write("1.bin", "small");
  const fs::path second = Write("2.bin", std::string(4 << 20, 'x'));
  const fs::path third = Write("3.bin", "never started");
  Window quiet(kQuietAlgorithms);
  quiet.toolkit.SetListIndex(1);
  quiet.text(Control::kPassword) = u"k";
  quiet.toolkit.open_answers = {std::vector<fs::path>{first, second, third}};
  // The second file is 4 MiB, so the job posts between its pieces and gives Cancel a chance.
  quiet.toolkit.Click(Control::kEncryptFile);
  // The user presses Cancel once the first file is done.
  quiet.toolkit.while_posting = [&] {
    // Cancels on the first post after the first result exists.
    if (fs::exists(folder_ / "1.binCrypto API.ENCRYPTED")) quiet.toolkit.Click(Control::kCancel);
  };
  quiet.toolkit.FinishBackground();
  EXPECT_EQ(quiet.toolkit.status, u"Cancelled after 1 done; nothing else was written.");
  // The first result stays. The second was cut off with nothing left of it, and the third never
  // started.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"1.bin", "1.binCrypto API.ENCRYPTED", "2.bin", "3.bin"}));
  EXPECT_TRUE(quiet.toolkit.boxes.empty());
  EXPECT_FALSE(quiet.form.Busy());
  EXPECT_FALSE(quiet.toolkit.progress_visible);
}

TEST_F(FormFileTest, ClosingDuringABatchStopsItAndLeavesNothingUnfinished) {
  const fs::path big = Write("big.bin", std::string(4 << 20, 'x'));
  Window quiet(kQuietAlgorithms);
  quiet.toolkit.SetListIndex(1);
  // The same file twice. Close before any work runs must stop the batch, leave nothing written and
  // end the busy state.
  quiet.toolkit.open_answers = {std::vector<fs::path>{big, big}};
  quiet.toolkit.Click(Control::kEncryptFile);
  quiet.toolkit.Close();
  EXPECT_FALSE(quiet.form.Busy());
  EXPECT_FALSE(quiet.toolkit.WorkPending());
  EXPECT_EQ(Files(), std::vector<std::string>{"big.bin"});
}

TEST_F(FormFileTest, AgeBatchesWriteNameDotAgeAndDecryptOnlyToNamesThatAreFree) {
  // Two jobs may run at once here.
  Window age(Formats(), 2);
  age.toolkit.SelectItem(u"age");
  age.text(Control::kPassword) = u"k";
  const fs::path a = Write("a.txt", "alpha");
  const fs::path b = Write("b.txt", "beta");
  age.toolkit.ask_answer = FileAction::kEncrypt;
  age.toolkit.Drop(std::vector<fs::path>{a, b});
  age.toolkit.FinishBackground();
  ASSERT_EQ(age.toolkit.status, u"2 done, 0 failed, 0 skipped");

  // a.txt is gone, b.txt (which may be the original) is kept; a file that is
  // no age file fails on its own.
  fs::remove(a);
  const fs::path broken = Write("broken.age", "not age at all");
  age.toolkit.ask_answer = FileAction::kDecrypt;
  // a.txt.age decrypts to the free name a.txt, b.txt.age is refused because b.txt exists, and
  // broken.age is no age file. That gives 1 done and 2 failed.
  age.toolkit.Drop(std::vector<fs::path>{broken, folder_ / "a.txt.age", folder_ / "b.txt.age"});
  age.toolkit.FinishBackground();

  EXPECT_EQ(Read(a), "alpha");
  EXPECT_EQ(Read(b), "beta");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"a.txt", "a.txt.age", "b.txt", "b.txt.age", "broken.age"}));
  EXPECT_EQ(age.toolkit.status, u"1 done, 2 failed, 0 skipped");
  ASSERT_EQ(age.toolkit.boxes.size(), 1u);
  // Listed by name.
  const std::u16string& details = age.toolkit.boxes[0].details;
  // Failures are listed by path: "b.txt.age" comes before "broken.age" because '.' sorts before
  // 'r'.
  EXPECT_TRUE(details.starts_with(Utf8ToUtf16((folder_ / "b.txt.age").string()) + u": '" +
                                  Utf8ToUtf16(b.string()) +
                                  u"' exists already and is kept, as it may be the original: "
                                  u"move or rename it, then decrypt again\n" +
                                  Utf8ToUtf16(broken.string()) + u": "))
      << Utf16ToUtf8(details);
}

// An existing result is never replaced silently: the user replaces it, keeps
// both (the new one under a numbered name), or cancels and nothing runs.
TEST_F(FormFileTest, AnExistingResultIsReplacedKeptBesideOrLeftAsTheUserAnswers) {
  const fs::path source = Write("report.txt", "new");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  struct Case {
    ReplaceAction answer;
    std::map<std::string, std::string> after;
  };
  // Cancel keeps the earlier result and writes nothing. Keep both writes "report
  // (2).txtTea.ENCRYPTED", with the number placed before the source's extension. Replace
  // overwrites the earlier result.
  const Case cases[] = {
      {ReplaceAction::kCancel, {{"report.txt", "new"}, {"report.txtTea.ENCRYPTED", "earlier"}}},
      {ReplaceAction::kKeepBoth,
       {{"report.txt", "new"},
        {"report.txtTea.ENCRYPTED", "earlier"},
        {"report (2).txtTea.ENCRYPTED", "k|new"}}},
      {ReplaceAction::kReplace, {{"report.txt", "new"}, {"report.txtTea.ENCRYPTED", "k|new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // Each round starts from one earlier result and no numbered one.
    fs::remove(folder_ / "report (2).txtTea.ENCRYPTED");
    Write("report.txtTea.ENCRYPTED", "earlier");
    window.toolkit.replace_asked.clear();
    window.toolkit.replace_answer = c.answer;
    window.toolkit.open_answers = {source};
    window.toolkit.Click(Control::kEncryptFile);
    window.toolkit.FinishBackground();
    ASSERT_EQ(window.toolkit.replace_asked.size(), 1u);
    EXPECT_EQ(window.toolkit.replace_asked[0].text,
              u"'report.txtTea.ENCRYPTED' exists already.\nReplace it with the new one, or keep "
              u"both (the new one as 'report (2).txtTea.ENCRYPTED')?");
    // A single file gets a question about itself only.
    EXPECT_FALSE(window.toolkit.replace_asked[0].for_all);
    EXPECT_EQ(Contents(folder_), c.after);
  }
}

TEST_F(FormFileTest, ABatchAsksOnceForAllItsExistingResults) {
  box_.Folder("docs");
  Write("docs/a.txt", "a");
  Write("docs/b.txt", "b");
  Write("docs/c.txt", "c");
  Write("docs/a.txtTea.ENCRYPTED", "old a");
  Write("docs/b.txtTea.ENCRYPTED", "old b");
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  window.toolkit.ask_answer = FileAction::kEncrypt;
  // One question covers both existing results and is answered Keep both. c.txt has no result yet,
  // so it is written under its plain name.
  window.toolkit.replace_answer = ReplaceAction::kKeepBoth;
  window.toolkit.Drop(std::vector<fs::path>{folder_ / "docs/a.txt", folder_ / "docs/b.txt",
                                            folder_ / "docs/c.txt"});
  window.toolkit.FinishBackground();
  ASSERT_EQ(window.toolkit.replace_asked.size(), 1u);
  EXPECT_TRUE(window.toolkit.replace_asked[0].for_all);
  EXPECT_EQ(window.toolkit.replace_asked[0].text,
            u"2 results exist already, such as 'a.txtTea.ENCRYPTED'.\nReplace them with the new "
            u"ones, or keep both (each new one under a numbered name)?");
  EXPECT_EQ(Contents(folder_ / "docs"),
            (std::map<std::string, std::string>{{"a.txt", "a"},
                                                {"a.txtTea.ENCRYPTED", "old a"},
                                                {"a (2).txtTea.ENCRYPTED", "k|a"},
                                                {"b.txt", "b"},
                                                {"b.txtTea.ENCRYPTED", "old b"},
                                                {"b (2).txtTea.ENCRYPTED", "k|b"},
                                                {"c.txt", "c"},
                                                {"c.txtTea.ENCRYPTED", "k|c"}}));

  // Cancel: nothing runs at all.
  window.toolkit.replace_answer = ReplaceAction::kCancel;
  // a.txt has a result now, so the question comes, and Cancel stops the whole drop.
  window.toolkit.Drop(std::vector<fs::path>{folder_ / "docs/a.txt", folder_ / "docs/c.txt"});
  EXPECT_FALSE(window.toolkit.WorkPending());
  EXPECT_EQ(window.toolkit.replace_asked.size(), 2u);
}

// A line break splits a question box, and U+202E reverses what follows it on
// screen: both show escaped wherever a name is shown.
TEST_F(FormFileTest, NamesShowLineBreaksAndDirectionOverridesEscapedInQuestionsAndStatus) {
  // The name holds a line break and the UTF-8 bytes of U+202E; when shown, they become \x0A and
  // \xE2\x80\xAE.
  const fs::path source = Write("a\nb\xE2\x80\xAEtxt.exe", "x");
  const std::u16string shown = u"a\\x0Ab\\xE2\\x80\\xAEtxt.exe";
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  window.form.OfferFiles({source});
  EXPECT_TRUE(window.toolkit.status.starts_with(u"'" + shown + u"' is waiting"))
      << Utf16ToUtf8(window.toolkit.status);
  window.toolkit.Click(Control::kEncryptFile);
  window.toolkit.FinishBackground();
  EXPECT_TRUE(window.toolkit.status.ends_with(shown + u"Tea.ENCRYPTED"))
      << Utf16ToUtf8(window.toolkit.status);

  // The first drop is answered None, so that its question is recorded. The second drop meets the
  // result written above, so the replace question comes and Cancel ends it.
  window.toolkit.ask_answer = FileAction::kNone;
  window.toolkit.Drop(source);
  window.toolkit.replace_answer = ReplaceAction::kCancel;
  window.toolkit.ask_answer = FileAction::kEncrypt;
  window.toolkit.Drop(source);
  ASSERT_EQ(window.toolkit.asked.size(), 2u);
  EXPECT_EQ(window.toolkit.asked[0].text, u"Encrypt or decrypt '" + shown + u"' with Tea?");
  ASSERT_EQ(window.toolkit.replace_asked.size(), 1u);
  // No shown text may hold a raw U+202E, or an "a" followed by a line break.
  for (const std::u16string& text : {window.toolkit.status, window.toolkit.asked[0].text,
                                     window.toolkit.replace_asked[0].text}) {
    EXPECT_EQ(text.find(u'\u202E'), std::u16string::npos) << Utf16ToUtf8(text);
    EXPECT_EQ(text.find(shown.substr(0, 1) + u"\n"), std::u16string::npos) << Utf16ToUtf8(text);
  }
}

// A text under the wrong password gets what a file gets: what to do.
TEST(FormTextActions, AWrongPasswordForATextSaysWhatToDo) {
  Window real(Algorithms());
  real.toolkit.SelectItem(u"Tea");
  real.text(Control::kPassword) = u"right";
  // Encrypted under "right", swapped into the input, then decrypted under "wrong".
  real.text(Control::kInputText) = u"a text long enough to fill blocks";
  real.toolkit.Click(Control::kEncryptText);
  real.toolkit.Click(Control::kSwap);
  real.text(Control::kPassword) = u"wrong";
  real.toolkit.Click(Control::kDecryptText);
  ASSERT_EQ(real.toolkit.boxes.size(), 1u);
  // The message from SizeMessage("Tea") goes under Details, after the advice.
  ExpectBox(real.toolkit.boxes[0],
            TextErrorBox(Direction::kDecrypt, Utf8ToUtf16(testing::SizeMessage("Tea")),
                         u"The text does not decrypt under this password and algorithm: check "
                         u"both (the password exactly as typed when encrypting), and that the "
                         u"whole text was copied."));
}

// scrypt takes about a second: the window stays responsive meanwhile.
TEST(FormAge, ATextRunsOffTheWindowsThreadWithTheWorkControlsDisabled) {
  Window window(Formats());
  window.toolkit.SelectItem(u"age");
  window.text(Control::kPassword) = u"k";
  window.text(Control::kInputText) = u"hello";
  // Until FinishBackground, the output keeps "Out", the work controls stay disabled and the status
  // says the text is being encrypted.
  window.toolkit.Click(Control::kEncryptText);
  EXPECT_TRUE(window.toolkit.WorkPending());
  EXPECT_TRUE(window.form.Busy());
  EXPECT_TRUE(window.toolkit.disabled.contains(Control::kEncryptText));
  EXPECT_TRUE(window.toolkit.progress_visible);
  EXPECT_EQ(window.text(Control::kOutputText), u"Out");
  EXPECT_EQ(window.toolkit.status, u"Encrypting the text …");
  window.toolkit.FinishBackground();
  EXPECT_TRUE(window.text(Control::kOutputText).starts_with(kArmorBegin));
  EXPECT_FALSE(window.form.Busy());
  EXPECT_TRUE(window.toolkit.disabled.empty());
  // The status is cleared once the text is in the output.
  EXPECT_EQ(window.toolkit.status, u"");
}

TEST(FormKeyboard, EnterInThePasswordBoxRepeatsTheLastActionAndNothingBeforeOne) {
  Window window;
  window.toolkit.SetListIndex(kTea);
  window.text(Control::kPassword) = u"k";
  // Enter before any action repeats nothing.
  window.toolkit.Click(Control::kPasswordEntered);
  EXPECT_EQ(window.text(Control::kOutputText), u"Out");
  EXPECT_TRUE(window.toolkit.boxes.empty());
  EXPECT_TRUE(window.toolkit.open_requests.empty());

  window.toolkit.Click(Control::kEncryptText);
  window.text(Control::kInputText) = u"again";
  // The last action was Encrypt Text, so Enter encrypts the new input with the box's "k".
  window.toolkit.Click(Control::kPasswordEntered);
  EXPECT_EQ(window.text(Control::kOutputText), u"k|again");

  window.toolkit.Click(Control::kDecryptFile);  // its dialog cancelled
  // Enter repeats Decrypt File, so a second dialog opens.
  window.toolkit.Click(Control::kPasswordEntered);
  EXPECT_EQ(window.toolkit.open_requests.size(), 2u);
  EXPECT_EQ(window.toolkit.open_requests[1].title, u"Select the file to decrypt");
}

// age keys from files, remembered for the session and named in the status line.
class FormAgeKeysTest : public FormFileTest {
 protected:
  // Generates a key pair for each test. The recipients file holds a comment line and the public
  // recipient. The identity file holds the identity's text, copied from SecretBytes into a string
  // so it can be written.
  FormAgeKeysTest() : identity_(age::X25519Identity::Generate()) {
    recipients_ = Write("friends.txt", "# a comment\n" + identity_.ToRecipient().Encode() + "\n");
    const SecretBytes text = age::IdentityFileText(identity_, std::chrono::system_clock::now());
    identities_ = Write("me.key", std::string(text.begin(), text.end()));
  }
  // Decrypts a file with the generated identity, apart from the form, to check what the form
  // wrote.
  std::string OpenAge(const fs::path& file) {
    age::Decryptor decryptor({std::make_shared<age::X25519Identity>(identity_)});
    return testing::TextOf(testing::RunStream(decryptor, testing::BytesOf(Read(file))));
  }

  age::X25519Identity identity_;
  fs::path recipients_;
  fs::path identities_;
  Window real_{Formats()};
};

TEST_F(FormAgeKeysTest, ADroppedFolderConvertsItsLegacyFilesToAgeAndKeepsWhatExists) {
  box_.Folder("docs");
  Write("docs/a.txt", "alpha");
  Write("docs/b.txt", "beta");
  real_.toolkit.SelectItem(u"Tea");
  real_.text(Control::kPassword) = u"legacy";
  real_.toolkit.ask_answer = FileAction::kEncrypt;
  // Makes Tea results for a.txt and b.txt. The plain files are then removed and b.txt.age is made
  // by hand, so b's target already exists.
  real_.toolkit.Drop(folder_ / "docs");
  real_.toolkit.FinishBackground();
  fs::remove(folder_ / "docs/a.txt");
  fs::remove(folder_ / "docs/b.txt");
  Write("docs/b.txt.age", "converted before");

  // The chosen recipients file shows in the status and is kept for the session.
  real_.toolkit.open_answers = {recipients_};
  real_.toolkit.Click(Control::kAgeRecipients);
  EXPECT_EQ(real_.toolkit.status, u"age keys: encrypting to 1 recipient of 'friends.txt'");

  real_.toolkit.ask_answer = FileAction::kConvert;
  // Called when the form opens its assistant. It gives "legacy" as the password of the old files,
  // converts, and runs the jobs to their end inside the call.
  real_.toolkit.assistant_answer = [this](ConversionAssistant& assistant) {
    assistant.passwords.emplace_back().Assign(u"legacy");
    std::u16string why;
    ASSERT_TRUE(assistant.Convert({}, {}, why)) << Utf16ToUtf8(why);
    real_.toolkit.FinishBackground();
  };
  real_.toolkit.Drop(folder_ / "docs");
  ASSERT_EQ(real_.toolkit.asked.size(), 2u);
  EXPECT_TRUE(real_.toolkit.asked[1].offer_convert);
  ASSERT_EQ(real_.toolkit.assistant_sources.size(), 1u);
  EXPECT_EQ(real_.toolkit.assistant_sources[0], std::vector<fs::path>{folder_ / "docs"});
  // b's result is not an age file for these recipients: kept, and b fails.
  EXPECT_TRUE(real_.toolkit.status.starts_with(u"Converted to age: 1 file, 1 file kept."))
      << Utf16ToUtf8(real_.toolkit.status);
  EXPECT_EQ(OpenAge(folder_ / "docs/a.txt.age"), "alpha");
  EXPECT_EQ(Read(folder_ / "docs/b.txt.age"), "converted before");
  EXPECT_TRUE(fs::exists(folder_ / "docs/a.txtTea.ENCRYPTED"));  // the legacy files stay
}

TEST_F(FormAgeKeysTest, TheAgeItemEncryptsToARecipientsFileAndDecryptsWithAnIdentityFile) {
  const fs::path source = Write("notes.txt", "secret notes");
  real_.toolkit.SelectItem(u"age");
  real_.text(Control::kPassword).clear();  // keys need no passphrase
  // Two answers, taken in order: the recipients file for the key button, then the source for
  // Encrypt File.
  real_.toolkit.open_answers = {recipients_, source};
  real_.toolkit.Click(Control::kAgeRecipients);
  real_.toolkit.Click(Control::kEncryptFile);
  real_.toolkit.FinishBackground();
  ASSERT_TRUE(real_.toolkit.boxes.empty()) << Utf16ToUtf8(real_.toolkit.boxes[0].text);
  EXPECT_EQ(OpenAge(folder_ / "notes.txt.age"), "secret notes");

  // Removed so that notes.txt is free for decryption.
  fs::remove(source);
  real_.toolkit.open_answers = {identities_, folder_ / "notes.txt.age"};
  real_.toolkit.Click(Control::kAgeIdentity);
  EXPECT_EQ(real_.toolkit.status,
            u"age keys: encrypting to 1 recipient of 'friends.txt', decrypting with 'me.key'");
  real_.toolkit.Click(Control::kDecryptFile);
  real_.toolkit.FinishBackground();
  EXPECT_EQ(Read(source), "secret notes");

  // Forgotten: back to the passphrase, which the empty box does not give.
  real_.toolkit.Click(Control::kForgetAgeKeys);
  real_.toolkit.Click(Control::kEncryptFile);
  ASSERT_EQ(real_.toolkit.boxes.size(), 1u);
  EXPECT_EQ(real_.toolkit.boxes[0].title, u"Password needed");
}

TEST_F(FormAgeKeysTest, TextGoesToTheRecipientsAndComesBackWithTheIdentity) {
  real_.toolkit.SelectItem(u"age");
  real_.text(Control::kPassword).clear();
  real_.text(Control::kInputText) = u"caf\u00E9 at dawn";
  // recipients_ answers the recipients button and identities_ answers the identity button below.
  real_.toolkit.open_answers = {recipients_, identities_};
  real_.toolkit.Click(Control::kAgeRecipients);
  real_.toolkit.Click(Control::kEncryptText);
  real_.toolkit.FinishBackground();
  ASSERT_TRUE(real_.toolkit.boxes.empty()) << Utf16ToUtf8(real_.toolkit.boxes[0].text);
  const std::u16string armor = real_.text(Control::kOutputText);
  ASSERT_TRUE(armor.starts_with(kArmorBegin));
  age::Decryptor decryptor({std::make_shared<age::X25519Identity>(identity_)});
  // The armor holds the text as UTF-8, so é becomes the bytes C3 A9.
  EXPECT_EQ(testing::TextOf(testing::RunStream(decryptor, testing::BytesOf(Utf16ToUtf8(armor)))),
            "caf\xC3\xA9 at dawn");

  // Takes the identity file, the second queued answer.
  real_.toolkit.Click(Control::kAgeIdentity);
  real_.toolkit.Click(Control::kSwap);
  real_.toolkit.Click(Control::kDecryptText);
  real_.toolkit.FinishBackground();
  ASSERT_TRUE(real_.toolkit.boxes.empty()) << Utf16ToUtf8(real_.toolkit.boxes[0].text);
  EXPECT_EQ(real_.text(Control::kOutputText), u"caf\u00E9 at dawn");
}

TEST_F(FormAgeKeysTest, AFileThatHoldsNoKeysIsRefusedWithWhatToDo) {
  const fs::path wrong = Write("notes.txt", "not a key\n");
  // Both buttons read the same keyless file. Each must show a box that names it, put the advice in
  // the details, and leave the status unchanged.
  for (const Control pick : {Control::kAgeRecipients, Control::kAgeIdentity}) {
    real_.toolkit.boxes.clear();
    real_.toolkit.open_answers = {wrong};
    real_.toolkit.Click(pick);
    ASSERT_EQ(real_.toolkit.boxes.size(), 1u);
    EXPECT_NE(real_.toolkit.boxes[0].text.find(u"notes.txt"), std::u16string::npos)
        << Utf16ToUtf8(real_.toolkit.boxes[0].text);
    EXPECT_TRUE(real_.toolkit.boxes[0].details.starts_with(u"What to do: choose a file of age"));
    EXPECT_EQ(real_.toolkit.status, u"");
  }
}

}  // namespace
}  // namespace encdec::app
