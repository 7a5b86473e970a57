#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/toolkit.h"
#include "jobs/formats.h"

namespace encdec::app {

// A file to decrypt while no algorithm is chosen in the list: it is
// identified under the typed password, and what was found is offered in a
// question. On Yes the file is decrypted with it; the list keeps its choice,
// so the next unnamed file is identified again.
class FileIdentification {
 public:
  using Start = std::function<void(const std::filesystem::path& file, std::u16string_view typed,
                                   const Algorithm& found)>;
  // algorithms: the list's items after "Select"; start: decrypts a file with
  // what was found.
  FileIdentification(Toolkit& toolkit, std::span<const Algorithm> algorithms, Start start)
      : toolkit_(toolkit), algorithms_(algorithms), start_(std::move(start)) {}

  // Asks for the file, then offers it.
  void PickAndOffer(std::u16string_view typed);
  void Offer(const std::filesystem::path& file, std::u16string_view typed);

 private:
  void Refuse(const std::filesystem::path& file, const std::u16string& why);
  // The list index of an item, or -1 when the list has none of that text.
  int IndexOf(std::string_view item) const;

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  Start start_;
};

}  // namespace encdec::app
