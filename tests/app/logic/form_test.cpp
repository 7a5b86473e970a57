/*
 * Drives the frmOsn window through FakeToolkit, which records message boxes, focus, list items,
 * open-dialog requests, disabled controls, progress and status, and lets a test run queued
 * background work and posted completions step by step. FakeCipher writes its key into its output,
 * so a result shows which key and which cipher object were used. Text actions finish at once,
 * while file actions wait in the toolkit's queue until the test runs them. A Window must point the
 * toolkit at its form before Load, and the counter of live ciphers shows that the form holds at
 * most one cipher and frees it.
 */
#include "app/form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cipher/codepage.h"
#include "cipher/error.h"
#include "cipher/progress.h"
#include "ciphers/registry.h"
#include "fake_toolkit.h"

namespace encdec::app {
namespace {

namespace fs = std::filesystem;
using fake::FakeToolkit;
using namespace std::string_literals;

// A cipher whose output shows the key it used: encryption puts "key|" before
// the bytes and decryption requires it. Reports progress over the buffer
// before it changes anything, and counts its live objects.
class FakeCipher final : public Cipher {
 public:
  FakeCipher() { ++live; }
  // Clone copies through here, so a clone also counts in live.
  FakeCipher(const FakeCipher& other) : Cipher(other), key_(other.key_) { ++live; }
  ~FakeCipher() override { --live; }
  // Shared by every test; the checks expect 1 or 0, so each window must release its cipher before
  // a count is read.
  static inline int live = 0;

  // Only stores the key; the tests expect an empty password to leave key_ as it was.
  void Key(const std::u16string& New_Value) override { key_ = New_Value; }
  std::string_view CipherWord() const override { return "Fake"; }

 protected:
  std::unique_ptr<Cipher> Clone() const override { return std::make_unique<FakeCipher>(*this); }
  // Encrypting puts ToAnsi(key_ + "|") in front of the bytes, e.g. key "p" and "In" give "p|In".
  // Decrypting removes that tag or throws the message the tests compare against. Progress is
  // stepped across the whole buffer before anything changes.
  void TransformBytes(Bytes& buffer, const std::u16string& password, Direction dir) override {
    ApplyPassword(password);
    ProgressTracker progress(static_cast<std::int64_t>(buffer.size()), progress_handler());
    for (std::size_t i = 0; i < buffer.size(); ++i) progress.Step(static_cast<std::int64_t>(i));
    const Bytes tag = ToAnsi(key_ + u"|");
    if (dir == Direction::kEncrypt) {
      buffer.insert(buffer.begin(), tag.begin(), tag.end());
    } else {
      // The size test comes first, so std::equal never reads past the end of a shorter buffer.
      if (buffer.size() < tag.size() || !std::equal(tag.begin(), tag.end(), buffer.begin())) {
        throw OwnError("Error in Fake DecryptByte procedure (Wrong key).");
      }
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(tag.size()));
    }
    progress.Finish();
  }

 private:
  std::u16string key_;
};

std::unique_ptr<Cipher> MakeFake() {
  return std::make_unique<FakeCipher>();
}

// The list's items with fake ciphers behind them; "DES" stands for a class
// that is not built.
constexpr Algorithm kFakeAlgorithms[] = {
    {"BlowFish", "Blowfish", &MakeFake},
    {"Crypto API", "CryptoApi", &MakeFake},
    {"DES", "DES", nullptr},
    {"Gost", "Gost", &MakeFake},
    {"RC4", "RC4", &MakeFake},
    {"SkipJack", "Skipjack", &MakeFake},
    {"Tea", "TEA", &MakeFake},
};
// List indices count the leading "Select" item, so entry k of the array is list index k+1; "Crypto
// API" is entry 1 and list index 2.
constexpr int kCryptoApi = 2;
constexpr int kDes = 3;
constexpr int kTea = 7;

// A loaded window with its first texts.
struct Window {
  // toolkit is declared before form, so it is built before form receives it. The form pointer and
  // the first texts are set before Load, so Load and later selections can reach the form through
  // the toolkit.
  explicit Window(std::span<const Algorithm> algorithms = kFakeAlgorithms)
      : form(toolkit, algorithms) {
    toolkit.form = &form;
    toolkit.texts = {
        {Control::txtIn, u"In"}, {Control::txtOut, u"Out"}, {Control::txtPass, u"Password"}};
    form.Load();
  }
  // Returns a reference, so assigning to it changes what the form reads next.
  std::u16string& text(Control box) { return toolkit.texts[box]; }

  FakeToolkit toolkit;
  frmOsn form;
};

const FakeToolkit::Box kSelectBox{u"Select the enc/dec algorithm !", u"Error",
                                  MessageIcon::kInformation};

void ExpectBox(const FakeToolkit::Box& actual, const FakeToolkit::Box& expected) {
  EXPECT_EQ(Utf16ToUtf8(actual.text), Utf16ToUtf8(expected.text));
  EXPECT_EQ(Utf16ToUtf8(actual.title), Utf16ToUtf8(expected.title));
  EXPECT_EQ(actual.icon, expected.icon);
}

// The message box of a cipher error: the message alone.
FakeToolkit::Box ErrorBox(const std::u16string& message) {
  return {message, u"", MessageIcon::kNone};
}

// All 256 byte values, converted to text through the code page.
std::u16string EveryByteValue() {
  Bytes bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return FromAnsi(bytes);
}

// Uses the real algorithm list; index 0 is "Select", so no cipher exists until an algorithm is
// chosen.
TEST(FormLoad, ListsSelectThenTheSevenAlgorithmsAndHasNoCipher) {
  Window window(Algorithms());
  EXPECT_EQ(window.toolkit.items,
            (std::vector<std::u16string>{u"Select", u"BlowFish", u"Crypto API", u"DES", u"Gost",
                                         u"RC4", u"SkipJack", u"Tea"}));
  EXPECT_EQ(window.toolkit.index, 0);
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

struct Action {
  const char* name;
  std::function<void(frmOsn&)> click;
};

// The five actions that first check the chosen algorithm. The dropped path need not exist, because
// the check comes before any use of the file.
const std::vector<Action> kCheckedActions = {
    {"cmdEncrypt", [](frmOsn& f) { f.cmdEncrypt_Click(); }},
    {"cmdDecrypt", [](frmOsn& f) { f.cmdDecrypt_Click(); }},
    {"cmdFile", [](frmOsn& f) { f.cmdFile_Click(); }},
    {"Command1", [](frmOsn& f) { f.Command1_Click(); }},
    {"dropped file", [](frmOsn& f) { f.FileDropped("/tmp/report.doc"); }},
};

TEST(FormCheck, EveryActionWithoutAnAlgorithmAsksForOneAndDoesNothingElse) {
  // Index 0 is the "Select" item and -1 is no selection; both must be refused.
  for (int index : {0, -1}) {
    for (const Action& action : kCheckedActions) {
      SCOPED_TRACE(std::string(action.name) + " at index " + std::to_string(index));
      Window window;
      window.toolkit.index = index;
      // The drop prompt would answer Encrypt, so an empty asked list proves the check stopped the
      // action before the prompt.
      window.toolkit.ask_answer = FileAction::kEncrypt;
      action.click(window.form);
      ASSERT_EQ(window.toolkit.boxes.size(), 1u);
      ExpectBox(window.toolkit.boxes[0], kSelectBox);
      EXPECT_EQ(window.toolkit.focus, Control::cmbTypes);
      EXPECT_EQ(window.text(Control::txtOut), u"Out");
      EXPECT_TRUE(window.toolkit.open_requests.empty());
      EXPECT_TRUE(window.toolkit.asked.empty());
      EXPECT_FALSE(window.toolkit.WorkPending());
    }
  }
}

// Choosing DES reports at once, then again for every action, and never creates a cipher.
TEST(FormCheck, AnAlgorithmNotBuiltSaysSoAndLeavesNoCipher) {
  Window window;
  window.toolkit.SetListIndex(kDes);
  const FakeToolkit::Box unavailable{u"DES is not available in this build.", u"Error",
                                     MessageIcon::kInformation};
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  ExpectBox(window.toolkit.boxes[0], unavailable);
  EXPECT_FALSE(window.form.HasCipher());

  for (const Action& action : kCheckedActions) {
    SCOPED_TRACE(action.name);
    // Cleared each time so each action's own box and focus are counted.
    window.toolkit.boxes.clear();
    window.toolkit.focus.reset();
    action.click(window.form);
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    ExpectBox(window.toolkit.boxes[0], unavailable);
    EXPECT_EQ(window.toolkit.focus, Control::cmbTypes);
    EXPECT_EQ(window.text(Control::txtOut), u"Out");
    EXPECT_TRUE(window.toolkit.open_requests.empty());
  }
}

// With the Tea item and password "p", encrypting "In" gives "p|In".
TEST(FormCipherObject, EveryChoiceStartsAFreshObjectAndAnEmptyPasswordKeepsTheKey) {
  Window window;
  window.toolkit.SetListIndex(kTea);
  window.text(Control::txtPass) = u"p";
  window.form.cmdEncrypt_Click();
  EXPECT_EQ(window.text(Control::txtOut), u"p|In");

  // Same object, empty password: the key set by the call before stays.
  window.text(Control::txtPass).clear();
  // The same object decrypts with key "p", because the empty password left that key in place.
  window.text(Control::txtIn) = u"p|In";
  window.form.cmdDecrypt_Click();
  EXPECT_EQ(window.text(Control::txtOut), u"In");

  // The same item chosen again: a new object without that key.
  window.toolkit.SetListIndex(kTea);
  EXPECT_EQ(FakeCipher::live, 1);
  window.text(Control::txtOut) = u"Out";
  // The new object's key is empty, so its tag is "|"; "p|In" does not start with it, the error box
  // appears and the output stays "Out".
  window.form.cmdDecrypt_Click();
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  ExpectBox(window.toolkit.boxes[0], ErrorBox(u"Error in Fake DecryptByte procedure (Wrong key)."));
  EXPECT_EQ(window.text(Control::txtOut), u"Out");
  // Encrypting "p|In" with the empty key puts "|" in front, giving "|p|In".
  window.form.cmdEncrypt_Click();
  EXPECT_EQ(window.text(Control::txtOut), u"|p|In");

  // Going back to "Select" releases the cipher, so live drops to 0.
  window.toolkit.SetListIndex(0);
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_EQ(FakeCipher::live, 0);
}

// After each error the window must still encrypt, using the password box's first text "Password"
// as the key.
TEST(FormTextActions, ACipherErrorIsShownAndTheOutputKept) {
  struct Case {
    const char* name;
    std::u16string input;
    void (frmOsn::*click)();
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {"wrong key", u"other|x", &frmOsn::cmdDecrypt_Click,
       u"Error in Fake DecryptByte procedure (Wrong key)."},
      {"character outside the code page", u"\u4E2D", &frmOsn::cmdEncrypt_Click,
       u"The text holds the character U+4E2D, which the Windows-1252 code page cannot represent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window window;
    window.toolkit.SetListIndex(kTea);
    window.text(Control::txtIn) = c.input;
    (window.form.*c.click)();
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    ExpectBox(window.toolkit.boxes[0], ErrorBox(c.message));
    EXPECT_EQ(window.text(Control::txtOut), u"Out");

    window.text(Control::txtIn) = u"again";  // the window stays usable
    window.form.cmdEncrypt_Click();
    EXPECT_EQ(window.text(Control::txtOut), u"Password|again");
  }
}

// Swap needs no algorithm (the index stays 0). It moves the output into the input as is, control
// characters included, and clears the output.
TEST(FormSwap, MovesTheOutputToTheInputWithoutCheckOrCipher) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"In", u"Out"},
      {u"In", u""},
      {u"x", u"\0\x01\x7F\u00FFz"s},
  };
  for (const auto& [input, output] : cases) {
    Window window;
    window.text(Control::txtIn) = input;
    window.text(Control::txtOut) = output;
    window.form.cmdSwap_Click();
    EXPECT_EQ(window.text(Control::txtIn), output);
    EXPECT_EQ(window.text(Control::txtOut), u"");
    EXPECT_EQ(window.text(Control::txtPass), u"Password");
    EXPECT_EQ(window.toolkit.index, 0);
    EXPECT_TRUE(window.toolkit.boxes.empty());
  }
}

// The window is reused, so each SetListIndex replaces the cipher; i+1 skips "Select". EXPECT_NE
// proves each cipher changed the text before the round trip.
TEST(FormTextActions, EncryptSwapDecryptGivesEveryByteValueBackWithEveryBuiltAlgorithm) {
  const std::u16string text = EveryByteValue();
  Window window(Algorithms());
  for (std::size_t i = 0; i < Algorithms().size(); ++i) {
    if (Algorithms()[i].create == nullptr) continue;
    SCOPED_TRACE(std::string(Algorithms()[i].item));
    window.toolkit.SetListIndex(static_cast<int>(i) + 1);
    window.text(Control::txtIn) = text;
    window.text(Control::txtPass) = u"pw";
    window.form.cmdEncrypt_Click();
    EXPECT_NE(window.text(Control::txtOut), text);
    window.form.cmdSwap_Click();
    window.form.cmdDecrypt_Click();
    EXPECT_EQ(window.text(Control::txtOut), text);
    EXPECT_TRUE(window.toolkit.boxes.empty());
  }
}

// The item text and ".ENCRYPTED" are appended straight onto the whole file name with no separator:
// "report.doc" with "Tea" becomes "report.docTea.ENCRYPTED".
TEST(FormFileNames, AppendTheItemTextOrDecrypted) {
  EXPECT_EQ(frmOsn::EncryptedName("/d/report.doc", u"Tea"), fs::path("/d/report.docTea.ENCRYPTED"));
  EXPECT_EQ(frmOsn::EncryptedName("/d/report.doc", u"Crypto API"),
            fs::path("/d/report.docCrypto API.ENCRYPTED"));
  EXPECT_EQ(frmOsn::EncryptedName("notes", u"SkipJack"), fs::path("notesSkipJack.ENCRYPTED"));
  EXPECT_EQ(frmOsn::DecryptedName("/d/report.docTea.ENCRYPTED"),
            fs::path("/d/report.docTea.ENCRYPTED.DECRYPTED"));
}

// A window with a folder of its own for files.
class FormFileTest : public ::testing::Test {
 protected:
  FormFileTest() {
    std::random_device random;
    // A random suffix keeps separate test processes apart in the shared temp folder.
    folder_ = fs::temp_directory_path() / ("encdec-app-test-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  ~FormFileTest() override { fs::remove_all(folder_); }

  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path path = folder_ / name;
    // Binary mode keeps the file's bytes exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted before lists are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
  Window window;
};

TEST_F(FormFileTest, EncryptsAndDecryptsAFileOffTheWindowWithProgressAndStatus) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kCryptoApi);
  window.text(Control::txtPass) = u"k";

  window.toolkit.open_answers = {source};
  window.form.cmdFile_Click();
  ASSERT_EQ(window.toolkit.open_requests.size(), 1u);
  const OpenRequest& request = window.toolkit.open_requests[0];
  EXPECT_EQ(request.filter, u"All files (*.*)|*.*");
  EXPECT_EQ(request.title, u"Select the file 2 Encrypt");
  // The dialog may only return a file and folder that exist.
  EXPECT_EQ(request.flags, kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames);

  // While the work runs, nothing else may use the cipher object.
  ASSERT_TRUE(window.toolkit.WorkPending());
  EXPECT_TRUE(window.form.Busy());
  // The list and the four action buttons are disabled while work runs; Swap and Cancel stay
  // usable.
  EXPECT_EQ(window.toolkit.disabled,
            (std::set<Control>{Control::cmbTypes, Control::cmdEncrypt, Control::cmdDecrypt,
                               Control::cmdFile, Control::Command1}));
  EXPECT_TRUE(window.toolkit.progress_visible);
  // Clicks during the work change nothing: the output keeps its text and no second dialog opens.
  window.form.cmdEncrypt_Click();
  window.form.Command1_Click();
  EXPECT_EQ(window.text(Control::txtOut), u"Out");
  EXPECT_EQ(window.toolkit.open_requests.size(), 1u);

  // Progress reaches the window only through its queue.
  window.toolkit.RunWork();
  EXPECT_EQ(window.toolkit.progress, std::vector<int>{0});
  window.toolkit.RunPosted();
  EXPECT_GT(window.toolkit.progress.size(), 2u);
  EXPECT_EQ(window.toolkit.progress.back(), 100);

  const fs::path encrypted = folder_ / "report.docCrypto API.ENCRYPTED";
  // The fake cipher wrote key "k" and its separator in front of the content.
  EXPECT_EQ(Read(encrypted), "k|hello");
  EXPECT_EQ(window.toolkit.status, u"Encrypted to " + Utf8ToUtf16(encrypted.string()));
  EXPECT_TRUE(window.toolkit.disabled.empty());
  EXPECT_FALSE(window.toolkit.progress_visible);
  EXPECT_FALSE(window.form.Busy());

  window.toolkit.open_answers = {encrypted};
  window.form.Command1_Click();
  ASSERT_EQ(window.toolkit.open_requests.size(), 2u);
  // The decrypt dialog filters on the chosen item's name and the .ENCRYPTED ending.
  EXPECT_EQ(window.toolkit.open_requests[1].filter, u"Crypto API (Crypto API)|*.*.ENCRYPTED");
  EXPECT_EQ(window.toolkit.open_requests[1].title, u"Select the file 2 Decrypt");
  window.toolkit.FinishBackground();
  const fs::path decrypted = folder_ / "report.docCrypto API.ENCRYPTED.DECRYPTED";
  EXPECT_EQ(Read(decrypted), "hello");
  EXPECT_EQ(window.toolkit.status, u"Decrypted to " + Utf8ToUtf16(decrypted.string()));
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ACancelledDialogDoesNothingEvenAfterAnEarlierChoice) {
  const fs::path source = Write("a.txt", "data");
  window.toolkit.SetListIndex(kTea);
  for (void (frmOsn::*click)() : {&frmOsn::cmdFile_Click, &frmOsn::Command1_Click}) {
    // The first click gets the file, the second gets an empty path, as if the dialog were
    // cancelled.
    window.toolkit.open_answers = {source, fs::path()};
    (window.form.*click)();
    window.toolkit.FinishBackground();
    const std::vector<std::string> files = Files();
    const std::u16string status = window.toolkit.status;

    (window.form.*click)();
    EXPECT_FALSE(window.toolkit.WorkPending());
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(window.toolkit.status, status);
  }
  EXPECT_EQ(window.toolkit.open_requests.size(), 4u);
  EXPECT_EQ(window.toolkit.boxes.size(), 1u);  // the decryption of a plain file failed
}

TEST_F(FormFileTest, AFileErrorIsShownLeavesNoDestinationAndTheWindowUsable) {
  // When source is empty, no file is written, so the chosen path does not exist.
  struct Case {
    const char* name;
    std::string source;  // written unless empty
    std::string chosen;
    void (frmOsn::*click)();
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {"wrong key", "other|data", "in.ENCRYPTED", &frmOsn::Command1_Click,
       u"Error in Fake DecryptByte procedure (Wrong key)."},
      {"missing source", "", "gone.doc", &frmOsn::cmdFile_Click,
       u"Error in Fake EncryptFile procedure (Source file does not exist)."},
      {"missing source to decrypt", "", "gone.ENCRYPTED", &frmOsn::Command1_Click,
       u"Error in Fake DecryptFile procedure (Source file does not exist)."},
  };
  window.toolkit.SetListIndex(kTea);
  window.text(Control::txtPass) = u"k";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, so before lists only that case's files.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    window.toolkit.boxes.clear();
    const fs::path chosen = folder_ / c.chosen;
    if (!c.source.empty()) Write(c.chosen, c.source);
    const std::vector<std::string> before = Files();

    window.toolkit.open_answers = {chosen};
    (window.form.*c.click)();
    window.toolkit.FinishBackground();
    ASSERT_EQ(window.toolkit.boxes.size(), 1u);
    ExpectBox(window.toolkit.boxes[0], ErrorBox(c.message));
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(window.toolkit.disabled.empty());
    EXPECT_FALSE(window.toolkit.progress_visible);

    // Encrypting "In" with key "k" gives "k|In", which shows the window is usable again.
    window.form.cmdEncrypt_Click();
    EXPECT_EQ(window.text(Control::txtOut), u"k|In");
  }
}

TEST_F(FormFileTest, ADestinationThatIsAFolderIsReportedNotFatal) {
  const fs::path source = Write("report.doc", "hello");
  // A folder already stands where the encrypted file would go.
  fs::create_directory(folder_ / "report.docTea.ENCRYPTED");
  window.toolkit.SetListIndex(kTea);
  window.toolkit.open_answers = {source};
  window.form.cmdFile_Click();
  window.toolkit.FinishBackground();
  ASSERT_EQ(window.toolkit.boxes.size(), 1u);
  EXPECT_NE(window.toolkit.boxes[0].text.find(u"it is a folder"), std::u16string::npos);
  EXPECT_TRUE(fs::is_directory(folder_ / "report.docTea.ENCRYPTED"));
  EXPECT_FALSE(window.form.Busy());
}

TEST_F(FormFileTest, CancelLeavesNoDestinationAndAnOldOneAsItWas) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kTea);
  for (bool old_destination : {false, true}) {
    SCOPED_TRACE(old_destination ? "over an old destination" : "no old destination");
    // The second pass puts an old file where the encrypted file would go, and its bytes must
    // survive the cancel.
    if (old_destination) Write("report.docTea.ENCRYPTED", "old");
    const std::vector<std::string> before = Files();

    window.toolkit.open_answers = {source};
    window.form.cmdFile_Click();
    // Cancel is clicked before the queued work runs, so the status first says it is cancelling.
    window.form.cmdCancel_Click();
    EXPECT_EQ(window.toolkit.status, u"Cancelling …");
    window.toolkit.FinishBackground();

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
  window.text(Control::txtPass) = u"k";

  // Answering kNone to the drop prompt starts no work; the file is only asked about.
  window.toolkit.ask_answer = FileAction::kNone;
  window.form.FileDropped(source);
  EXPECT_EQ(window.toolkit.asked, std::vector<fs::path>{source});
  EXPECT_FALSE(window.toolkit.WorkPending());

  window.toolkit.ask_answer = FileAction::kEncrypt;
  window.form.FileDropped(source);
  window.toolkit.FinishBackground();
  const fs::path encrypted = folder_ / "report.docTea.ENCRYPTED";
  EXPECT_EQ(Read(encrypted), "k|hello");

  window.toolkit.ask_answer = FileAction::kDecrypt;
  window.form.FileDropped(encrypted);
  window.toolkit.FinishBackground();
  EXPECT_EQ(Read(folder_ / "report.docTea.ENCRYPTED.DECRYPTED"), "hello");
  // Dropped files are used as they are, without the open dialog.
  EXPECT_TRUE(window.toolkit.open_requests.empty());
  EXPECT_TRUE(window.toolkit.boxes.empty());
}

TEST_F(FormFileTest, ClosingReleasesTheCipherAndStopsRunningWork) {
  const fs::path source = Write("report.doc", "hello");
  window.toolkit.SetListIndex(kTea);
  EXPECT_EQ(FakeCipher::live, 1);
  // Closing without running work releases the cipher at once.
  window.form.QueryUnload();
  EXPECT_FALSE(window.form.HasCipher());
  EXPECT_EQ(FakeCipher::live, 0);

  window.toolkit.SetListIndex(kTea);
  window.toolkit.open_answers = {source};
  window.form.cmdFile_Click();
  // Closing while work is queued must cancel it, wait for it and release the cipher.
  window.form.QueryUnload();  // cancels, waits for the worker, releases
  EXPECT_FALSE(window.toolkit.WorkPending());
  EXPECT_FALSE(window.form.Busy());
  const std::u16string status = window.toolkit.status;
  // A completion that arrives after closing must not change the status.
  window.toolkit.RunPosted();  // a completion arriving late changes nothing
  EXPECT_EQ(window.toolkit.status, status);
  // Only the source is left, so no encrypted file was written.
  EXPECT_EQ(Files(), std::vector<std::string>{"report.doc"});
  EXPECT_EQ(FakeCipher::live, 0);
}

}  // namespace
}  // namespace encdec::app
