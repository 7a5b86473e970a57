/*
 * Handles a file to decrypt while no algorithm is chosen. It identifies the file's format under
 * the typed password, then either refuses, asks the user to choose in the list, or offers the
 * single match in a Yes/No question. On Yes it hands the file to start_. Every message and focus
 * change goes through toolkit_. algorithms_ maps list positions to algorithms.
 */
#include "app/file_identification.h"

#include <vector>

#include "app/failure_words.h"
#include "app/name_filters.h"
#include "app/shown_text.h"
#include "text/password.h"

namespace encdec::app {

namespace {

constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

}  // namespace

void FileIdentification::PickAndOffer(std::u16string_view typed) {
  // The filter offers the encrypted-file patterns first and all files second. Only the first
  // chosen file is offered.
  const OpenRequest request{EncryptedFilesFilter() + u"|All files (*)|*",
                            u"Select the file to decrypt", kOpenFlags};
  const std::vector<std::filesystem::path> files = toolkit_.ShowOpen(request);
  if (!files.empty()) Offer(files.front(), typed);
}

void FileIdentification::Offer(const std::filesystem::path& file, std::u16string_view typed) {
  Identification found;
  try {
    // Any exception from identification ends in the refusal box, carrying the error's message.
    found = IdentifyFormat(file, PasswordForms(typed));
  } catch (const std::exception& e) {
    Refuse(file, ShownMessage(e));
    return;
  }
  // Several fits, or one whose text is too short to judge: the user chooses.
  if (found.fits.size() > 1 || (!found.fits.empty() && !found.Certain())) {
    toolkit_.MessageBox(ShownFileName(file) + u" could be " + ShownText(Describe(found)) +
                            u" under this password. Choose its algorithm in the list, then "
                            u"decrypt it again.",
                        u"", MessageIcon::kInformation, FileFailureDetails(file, {}));
    toolkit_.SetFocus(Control::kAlgorithmList);
    return;
  }
  // Here an uncertain result can only mean no fits, since every uncertain case with a fit returned
  // above.
  if (!found.Certain()) {
    Refuse(file, u"no algorithm fits it under this password");
    return;
  }
  const std::string described = Describe(found);
  const int index = IndexOf(described);
  const std::u16string item = ShownText(described);
  // A description that matches no list item cannot be started, because start_ needs an Algorithm
  // from the list.
  if (index < 0) {
    Refuse(file, u"it looks like " + item + u", which the list does not hold");
    return;
  }
  if (!toolkit_.AskYesNo(
          ShownFileName(file) + u" looks like " + item + u". Decrypt it with " + item + u"?",
          u"Decrypt with " + item + u"?")) {
    return;
  }
  // The list keeps its choice: the next unnamed file is identified again.
  start_(file, typed, algorithms_[index - 1]);
}

void FileIdentification::Refuse(const std::filesystem::path& file, const std::u16string& why) {
  toolkit_.MessageBox(u"Which algorithm '" + ShownFileName(file) +
                          u"' was encrypted with could not be told. Check the password, or "
                          u"choose the algorithm in the list.",
                      u"Algorithm not found", MessageIcon::kWarning,
                      u"File: " + ShownFilePath(file) + u"\nDetails: " + why + u".");
  toolkit_.SetFocus(Control::kAlgorithmList);
}

int FileIdentification::IndexOf(std::string_view item) const {
  for (std::size_t i = 0; i < algorithms_.size(); ++i) {
    // Compares the raw item text rather than its shown form, so it matches Describe's output
    // exactly.
    if (algorithms_[i].item == item) return static_cast<int>(i) + 1;
  }
  return -1;
}

}  // namespace encdec::app
