#include "ciphers/registry.h"

#include <array>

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

// clang-format off
constexpr std::array kAlgorithms = {
    Algorithm{"BlowFish",   "Blowfish",  &Make<BlowFish>},
    Algorithm{"Crypto API", "CryptoApi", &Make<CryptoApi>},
    Algorithm{"DES",        "DES",       &Make<Des>},
    Algorithm{"Gost",       "Gost",      &Make<Gost>},
    Algorithm{"RC4",        "RC4",       &Make<RC4>},
    Algorithm{"SkipJack",   "Skipjack",  &Make<SkipJack>},
    Algorithm{"Tea",        "TEA",       &Make<Tea>},
};
// clang-format on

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
