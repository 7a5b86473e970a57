#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/age_key_choice.h"
#include "app/file_identification.h"
#include "app/toolkit.h"
#include "jobs/age_settings.h"
#include "jobs/codec.h"
#include "jobs/job.h"
#include "secure/secret.h"

namespace encdec::app {

struct FileWork;
struct TextWork;
class BatchWork;
struct ConversionSettings;

// The main window's behaviour: the algorithm list, the text, swap and file
// actions, and their error display, written against the toolkit interface.
// The window owns at most one cipher object, for its text boxes, created
// afresh on every choice in the list. File work runs on a worker thread
// while the controls that would start more work are disabled, through the
// engine's jobs like the command line's: one file as a batch of one, or
// several (chosen together, dropped together, or a folder's) as one batch.
// A file to decrypt while no algorithm is chosen is identified, and what was
// found is offered. Files named on the program's command line wait for the
// user's choice of algorithm, password and button. An existing result is
// replaced only when the user says so. Legacy files and folders convert to
// age; age works with a passphrase or with keys from files.
class MainForm {
 public:
  // Registers the form's handlers with the toolkit. algorithms: the list's
  // items after "Select", in order. parallel: the jobs of a batch run at once.
  MainForm(Toolkit& toolkit, std::span<const Algorithm> algorithms, unsigned parallel = 0);
  ~MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // Fills the list and chooses "Select".
  void Load();

  // Files named on the program's command line: they wait, named in the
  // status line, until the user presses Encrypt File, Decrypt File or Convert
  // to age, which then act on them instead of asking for files. A name that
  // tells its algorithm chooses it when the list has none.
  void OfferFiles(const std::vector<std::filesystem::path>& files);

  // True when an algorithm is selected; otherwise tells the user, focuses
  // the list and returns false.
  bool Check();

  bool HasCipher() const { return cipher_ != nullptr; }
  bool Busy() const { return work_ != nullptr || batch_ != nullptr || text_work_ != nullptr; }

 private:
  void OnAlgorithmChosen();
  void OnFilesDropped(const std::vector<std::filesystem::path>& dropped);
  void OnFileDropped(const std::filesystem::path& file);
  void OnCancel();
  void OnClose();
  void OnPasswordEntered();
  // Ctrl+Enter in a text box: the last text action again, or Encrypt.
  void OnTextEntered();
  // Tells the toolkit what age encrypts to and decrypts with.
  void ShowProtection();
  // Runs a button's action and remembers it for Enter in the password box.
  void RunAction(Control action);

  // The list index of the chosen algorithm; 0 for "Select", for no current
  // item and for an index past the list's items.
  int ChosenIndex() const;
  // The list index of an item, or -1 when the list has none of that text.
  int IndexOf(std::string_view item) const;
  bool ChooseAlgorithmFromName(const std::filesystem::path& file);
  // What the status line says while files wait; empty when none does.
  std::u16string WaitingLine() const;
  // Runs the waiting files; they wait on when a check refuses.
  void RunWaiting(Direction dir, std::u16string_view typed);
  // Whether a file to decrypt is identified rather than decrypted: no
  // algorithm is chosen and a password is typed to try.
  bool IdentifiesInstead(std::u16string_view typed) const;
  // True when the password box holds a password, or when an empty box may
  // reuse one already given to the current object; otherwise says that a
  // password is needed.
  bool PasswordReady(std::u16string_view password);
  // The password an action uses: typed, the box's as the action read it,
  // or, when it is empty, the one the current object last received.
  std::u16string_view EffectivePassword(std::u16string_view typed) const;
  void ClearStatus();
  // Sets the status line, with the warning of a password longer than the
  // chosen algorithm uses after it.
  void ShowStatus(const std::u16string& text);

  void TransformText(Direction dir);
  void ShowTextFailure(const std::exception& e, Direction dir);
  void Swap();
  void PickAndTransformFile(Direction dir);
  // Decrypting while no algorithm is chosen: the file is identified.
  const Algorithm& ChosenAlgorithm() const;
  // False when nothing started: refused, or cancelled by the user.
  // identified: the algorithm a file was found to have, run instead of the list's.
  bool StartFileWork(Direction dir, const std::filesystem::path& source, std::u16string_view typed,
                     const Algorithm* identified = nullptr);
  void FinishFileWork(const std::shared_ptr<FileWork>& work);
  bool StartBatch(Direction dir, const std::vector<std::filesystem::path>& roots,
                  std::u16string_view typed);
  void PickAndConvert();
  // The conversion assistant on these sources; true when it converted.
  bool RunAssistant(const std::vector<std::filesystem::path>& sources);
  void PickAgeKeys(bool recipients);
  // verb: "Encrypting ", "Decrypting " or "Converting to age ".
  bool RunBatchWork(const std::shared_ptr<BatchWork>& batch, const std::u16string& verb);
  void FinishBatch(const std::shared_ptr<BatchWork>& batch, const std::u16string& verb);
  void TransformAgeText(Direction dir, const std::u16string& text, std::u16string_view password);
  void FinishTextWork(const std::shared_ptr<TextWork>& work);
  void StopFileWork();
  void SetBusy(bool busy);

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  unsigned parallel_;
  // The text boxes' object. Shared with running text work, which keeps it
  // alive past a new choice.
  std::shared_ptr<Cipher> cipher_;
  std::shared_ptr<FileWork> work_;
  std::shared_ptr<BatchWork> batch_;
  std::shared_ptr<TextWork> text_work_;
  // The last non-empty password the current choice received as its key, by
  // a text or file action; empty while it has none. A new object has the
  // all-zero key of its class, which nobody chose. Every action uses it
  // when the box is empty: the text boxes' object and the file jobs, which
  // have objects of their own.
  SecretText given_password_;
  std::vector<std::filesystem::path> waiting_;
  // What Enter in the password box repeats: the last action run.
  std::optional<Control> last_action_;
  // Keys for age, chosen in this session.
  AgeKeyChoice age_keys_{toolkit_};
  // Files to decrypt while no algorithm is chosen.
  FileIdentification identification_{
      toolkit_, algorithms_,
      [this](const std::filesystem::path& file, std::u16string_view typed, const Algorithm& found) {
        StartFileWork(Direction::kDecrypt, file, typed, &found);
      }};
};

}  // namespace encdec::app
