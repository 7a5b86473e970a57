#include "ciphers/registry.h"

#include <array>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/tea/tea.h"

namespace encdec {
namespace {

template <class C>
std::unique_ptr<Cipher> Make() {
  return std::make_unique<C>();
}

constexpr std::array kAlgorithms = {
    Algorithm{"BlowFish", "Blowfish", &Make<BlowFish>}, Algorithm{"Crypto API", "CryptoApi", nullptr},
    Algorithm{"DES", "DES", nullptr},           Algorithm{"Gost", "Gost", nullptr},
    Algorithm{"RC4", "RC4", &Make<RC4>},        Algorithm{"SkipJack", "Skipjack", nullptr},
    Algorithm{"Tea", "TEA", &Make<Tea>},
};

}  // namespace

std::span<const Algorithm> Algorithms() {
  return kAlgorithms;
}

const Algorithm* FindAlgorithm(std::string_view item) {
  for (const Algorithm& a : kAlgorithms) {
    if (a.item == item) return &a;
  }
  return nullptr;
}

}  // namespace encdec
