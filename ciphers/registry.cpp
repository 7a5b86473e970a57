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

template <class C>
std::unique_ptr<Cipher> Make() {
  return std::make_unique<C>();
}

constexpr auto kBlock = StoredForm::kBlockContainer;
constexpr auto kStream = StoredForm::kStream;

// clang-format off
constexpr std::array kAlgorithms = {
    //        item          stored form  progress  password counts  factory
    Algorithm{"BlowFish",   kBlock,      true,     72,              &Make<BlowFish>},
    Algorithm{"Crypto API", kStream,     false,    0,               &Make<CryptoApi>},
    Algorithm{"DES",        kBlock,      true,     8,               &Make<Des>},
    Algorithm{"Gost",       kBlock,      true,     32,              &Make<Gost>},
    Algorithm{"RC4",        kStream,     true,     256,             &Make<RC4>},
    Algorithm{"SkipJack",   kBlock,      true,     128,             &Make<SkipJack>},
    Algorithm{"Tea",        kBlock,      true,     16,              &Make<Tea>},
};
// clang-format on

}  // namespace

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

const Algorithm* FindAlgorithm(std::string_view item) {
  for (const Algorithm& a : kAlgorithms) {
    if (a.item == item) return &a;
  }
  return nullptr;
}

const Algorithm* MatchAlgorithm(std::string_view typed) {
  const std::string key = ComparableItem(typed);
  for (const Algorithm& a : kAlgorithms) {
    if (ComparableItem(a.item) == key) return &a;
  }
  return nullptr;
}

std::string AlgorithmList() {
  std::string list;
  for (const Algorithm& a : kAlgorithms) {
    if (!list.empty()) list += ", ";
    list += a.item;
  }
  return list;
}

}  // namespace encdec
