/*
 * Turns failures into the window's wording: escaped messages, file details, advice, and a summary
 * of skipped kinds.
 */
#include "app/failure_words.h"

#include <string_view>

#include "app/shown_text.h"
#include "error/error.h"

namespace encdec::app {

std::u16string ShownMessage(const std::exception& e) {
  return ShownText(e.what());
}

bool KeySetBefore(const std::exception& failure) {
  const auto* error = dynamic_cast<const Error*>(&failure);
  // Anything that is not an Error, or is an Error of another kind, counts as having failed after
  // the key was set.
  return error == nullptr || error->Kind() != ErrorKind::kRefused;
}

std::u16string FileFailureDetails(const std::filesystem::path& file, const std::u16string& cause) {
  std::u16string details = u"File: " + ShownFilePath(file);
  if (!cause.empty()) details += u"\nLikely cause: " + cause + u".";
  return details;
}

std::u16string Advice(const std::exception& e, Direction dir, bool text) {
  const std::string_view message = e.what();
  // Recognised by a fragment of the message text, so this depends on that wording staying the
  // same.
  if (message.find("(Source file does not exist)") != std::string_view::npos) {
    return u"The file is no longer where it was chosen: it was moved, renamed or deleted. "
           u"Choose it again.";
  }
  // Decryption advice is given only when LikelyCause names a cause. text chooses between the
  // wording for a text and the wording for a file.
  if (dir == Direction::kDecrypt && !LikelyCause(e, dir).empty()) {
    return text ? u"The text does not decrypt under this password and algorithm: check both "
                  u"(the password exactly as typed when encrypting), and that the whole text "
                  u"was copied."
                : u"Check the password and the algorithm in the list; a file that was cut "
                  u"short or changed cannot be decrypted.";
  }
  return {};
}

std::u16string SkippedKindsText(const BatchSummary& summary) {
  std::u16string text;
  for (const auto& [kind, count] : summary.skipped_kinds) {
    // The first entry opens with "Skipped: " and later ones follow a comma, in the order
    // summary.skipped_kinds holds them.
    text += (text.empty() ? u"Skipped: " : u", ") + ShownText(std::to_string(count)) + u" " +
            ShownText(kind);
  }
  return text;
}

}  // namespace encdec::app
