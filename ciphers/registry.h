#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "contract/cipher.h"

namespace encdec {

// How an algorithm stores what it encrypts.
enum class StoredForm {
  kBlockContainer,  // random prefix, size descriptor, data, fill; CBC (needs the input's length)
  kStream,          // as long as the input, no header
};

// One algorithm of the list: the item text the window shows (also part of
// every encrypted file's name), its traits, and a factory for a new cipher
// object.
struct Algorithm {
  std::string_view item;
  StoredForm form;
  bool reports_progress;
  // The characters of a password that count; the rest is ignored (0: all
  // count). The class's own limit (Cipher::PasswordLimit), for messages.
  std::size_t password_limit;
  std::unique_ptr<Cipher> (*create)();

  bool IsBlockContainer() const { return form == StoredForm::kBlockContainer; }
};

// The seven legacy algorithms in the window's order.
std::span<const Algorithm> Algorithms();

// The algorithm with exactly this item text, or null.
const Algorithm* FindAlgorithm(std::string_view item);

// The algorithm a user typed: its item text, in any case, with or without its
// spaces ("cryptoapi" is "Crypto API"); null when none matches.
const Algorithm* MatchAlgorithm(std::string_view typed);

// The form in which typed texts, file names and item texts are compared: no
// spaces, lower case.
std::string ComparableItem(std::string_view text);

// The item texts, "BlowFish, Crypto API, …", for messages.
std::string AlgorithmList();

}  // namespace encdec
