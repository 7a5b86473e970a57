#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "secure/secret.h"

namespace encdec::app {

// The window's controls.
enum class Control {
  kAlgorithmList,
  kInputText,
  kOutputText,
  kEncryptText,
  kDecryptText,
  kSwap,
  kPassword,
  kEncryptFile,
  kDecryptFile,
  kConvertFile,      // legacy files and folders to age
  kAgeRecipients,    // picks a recipients file for age
  kAgeIdentity,      // picks an identity file for age
  kForgetAgeKeys,    // back to age with a passphrase
  kCancel,           // stops running file work; shown only meanwhile
  kPasswordEntered,  // Enter pressed in the password box
  kTextEntered,      // Ctrl+Enter pressed in a text box
};

class ConversionAssistant;

enum class MessageIcon { kNone, kInformation, kWarning };

// Options of the file-open dialog.
enum OpenFlags : unsigned {
  kFileMustExist = 1u << 0,
  kPathMustExist = 1u << 1,
  kHideReadOnly = 1u << 2,
  kLongNames = 1u << 3,
  kAllowMultiSelect = 1u << 4,  // several files may be chosen at once
  kPickFolder = 1u << 5,        // a folder is chosen, not a file
  kSaveFile = 1u << 6,          // a file to write, which may not exist yet
};

// What the file-open dialog is asked to show. The filter holds pairs of a
// description and a pattern, all separated by "|".
struct OpenRequest {
  std::u16string filter;
  std::u16string title;
  unsigned flags = 0;
};

// The answer to "encrypt, decrypt (or convert) these files?".
enum class FileAction { kNone, kEncrypt, kDecrypt, kConvert };

// The answer to "a result exists already: replace it?".
enum class ReplaceAction { kCancel, kReplace, kKeepBoth };

// The toolkit operations the window's logic needs; one implementation per
// toolkit, and a fake one in the tests. The logic registers its handlers for
// the window's events; the toolkit calls them and knows nothing else of it.
class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Events. A click on a button; for the list, the choice of an item (also
  // when SetListIndex chooses one).
  virtual void OnClick(Control control, std::function<void()> handler) = 0;
  // Files or folders dropped on the window, as many as the drop carried.
  virtual void OnFilesDropped(
      std::function<void(const std::vector<std::filesystem::path>&)> handler) = 0;
  // The window is about to close; the close goes ahead.
  virtual void OnClose(std::function<void()> handler) = 0;

  // Text boxes: the exact text a box holds, every character kept.
  virtual std::u16string Text(Control box) const = 0;
  virtual void SetText(Control box, const std::u16string& text) = 0;
  // The password box's exact text, in memory that is wiped when released.
  virtual SecretText Password() const = 0;

  // The algorithm list.
  virtual void AddItem(const std::u16string& item) = 0;
  virtual void InsertItem(int index, const std::u16string& item) = 0;
  virtual int ListIndex() const = 0;  // -1 for none
  // Selects an item and notifies the choice, as a user's choice does.
  virtual void SetListIndex(int index) = 0;
  virtual std::u16string ItemText(int index) const = 0;

  virtual void SetFocus(Control control) = 0;
  virtual void SetEnabled(Control control, bool enabled) = 0;

  // A modal box with one OK button; an empty title means the window's.
  // details: lines shown under the text, such as the file it concerns.
  virtual void MessageBox(const std::u16string& text, const std::u16string& title = {},
                          MessageIcon icon = MessageIcon::kNone,
                          const std::u16string& details = {}) = 0;
  // The file-open dialog: the files chosen (several only with
  // kAllowMultiSelect), none when the user cancels.
  virtual std::vector<std::filesystem::path> ShowOpen(const OpenRequest& request) = 0;
  // Asks whether files given to the window are to be encrypted or decrypted
  // (or converted to age, when offer_convert). question names them, its
  // names escaped already.
  virtual FileAction AskFileAction(const std::u16string& question, bool offer_convert) = 0;
  // Asks whether existing results are to be replaced, kept beside the new
  // ones, or the work cancelled; for_all: the answer holds for several files.
  virtual ReplaceAction AskReplace(const std::u16string& question, bool for_all) = 0;
  // The "Convert to age" assistant, modal: shows its steps, lets the user
  // settle what assistant holds and runs its trial and its conversion.
  virtual void ShowConversionAssistant(ConversionAssistant& assistant) = 0;
  // Opens a file (a report) in the desktop's program for it.
  virtual void OpenFile(const std::filesystem::path& file) = 0;
  // Called from the worker thread when an age key file (a protected identity
  // file or SSH key) needs its passphrase: asks in a modal dialog on the
  // window's thread and waits for the answer; none when the user cancels or
  // the window closes.
  virtual std::optional<SecretBytes> AskPassphraseFromWorker(const std::u16string& prompt) = 0;
  // A modal question with Yes and No buttons, Yes the default; true for Yes.
  virtual bool AskYesNo(const std::u16string& text, const std::u16string& title) = 0;

  // The progress bar and its Cancel button, shown while file work runs (one
  // file, or a batch of them as a whole).
  virtual void ShowProgress(bool visible) = 0;
  virtual void SetProgress(int percent) = 0;
  // The status line; a screen reader announces each new text.
  virtual void SetStatus(const std::u16string& text) = 0;
  // What age encrypts to and decrypts with, shown beside the password box
  // at all times.
  virtual void SetProtection(const std::u16string& text) = 0;

  // Runs work on a worker thread, then done on the user-interface thread.
  // One piece of work at a time.
  virtual void RunInBackground(std::function<void()> work, std::function<void()> done) = 0;
  // Runs a call on the user-interface thread later; callable from any thread.
  virtual void PostToUi(std::function<void()> call) = 0;
  // Blocks until the background work, if any, has returned.
  virtual void WaitForBackground() = 0;
};

}  // namespace encdec::app
