/*
 * Holds the fixed table of the seven legacy algorithms, where each row takes its password limit
 * and factory from its class through Row. Every lookup scans the table in the window's order:
 * FindAlgorithm compares item texts exactly, MatchAlgorithm compares both sides after
 * ComparableItem, and AlgorithmList joins the item texts.
 */
#include "ciphers/registry.h"

#include <array>
#include <cctype>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/cryptoapi/cryptoapi.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/skipjack/skipjack.h"
#include "ciphers/tea/tea.h"

namespace encdec {
namespace {

// One instantiation per class; its address fills the row's create pointer, and each call returns a
// new object.
template <class C>
std::unique_ptr<Cipher> Make() {
  return std::make_unique<C>();
}

// A row of the list: the factory and the password limit come from the class.
template <class C>
constexpr Algorithm Row(std::string_view item, StoredForm form, bool reports_progress) {
  return Algorithm{item, form, reports_progress, C::kPasswordLimit, &Make<C>};
}

constexpr auto kBlock = StoredForm::kBlockContainer;
constexpr auto kStream = StoredForm::kStream;

// clang-format off
constexpr std::array kAlgorithms = {
    //             item          stored form  progress
    Row<BlowFish> ("BlowFish",   kBlock,      true),
    Row<CryptoApi>("Crypto API", kStream,     false),
    Row<Des>      ("DES",        kBlock,      true),
    Row<Gost>     ("Gost",       kBlock,      true),
    Row<RC4>      ("RC4",        kStream,     true),
    Row<SkipJack> ("SkipJack",   kBlock,      true),
    Row<Tea>      ("Tea",        kBlock,      true),
};
// clang-format on

}  // namespace

// Whitespace is dropped and the rest is lowercased byte by byte, so "Crypto API" becomes
// "cryptoapi". The cast to unsigned char keeps negative chars out of isspace and tolower.
std::string ComparableItem(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

std::span<const Algorithm> Algorithms() {
  return kAlgorithms;
}

// The match is case-sensitive; the first row with that text wins.
const Algorithm* FindAlgorithm(std::string_view item) {
  for (const Algorithm& a : kAlgorithms) {
    if (a.item == item) return &a;
  }
  return nullptr;
}

// Each item is normalised again at each comparison. An empty or all-space text gives an empty key,
// which no item matches.
const Algorithm* MatchAlgorithm(std::string_view typed) {
  const std::string key = ComparableItem(typed);
  for (const Algorithm& a : kAlgorithms) {
    if (ComparableItem(a.item) == key) return &a;
  }
  return nullptr;
}

// The separator goes only between items, so the list has no trailing comma.
std::string AlgorithmList() {
  std::string list;
  for (const Algorithm& a : kAlgorithms) {
    if (!list.empty()) list += ", ";
    list += a.item;
  }
  return list;
}

}  // namespace encdec
