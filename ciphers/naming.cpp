#include "ciphers/naming.h"

namespace encdec {
namespace {

std::u16string Widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

std::filesystem::path EncryptedName(const std::filesystem::path& source,
                                    const Algorithm& algorithm) {
  std::filesystem::path dest = source;
  dest += std::string(algorithm.item) + std::string(kEncryptedEnding);
  return dest;
}

std::filesystem::path DecryptedName(const std::filesystem::path& source) {
  std::filesystem::path dest = source;
  dest += std::string(kDecryptedEnding);
  return dest;
}

const Algorithm* AlgorithmFromName(const std::filesystem::path& file) {
  // The same rule as for a typed algorithm: case and spaces do not matter,
  // so "x.doctea.encrypted" and "y.CryptoAPI.ENCRYPTED" are told too.
  const std::string name = ComparableItem(file.filename().native());
  for (const Algorithm& a : Algorithms()) {
    if (name.ends_with(ComparableItem(std::string(a.item) + std::string(kEncryptedEnding)))) {
      return &a;
    }
  }
  return nullptr;
}

bool IsResultName(const std::filesystem::path& file) {
  const std::string name = ComparableItem(file.filename().native());
  for (std::string_view ending : {kEncryptedEnding, kDecryptedEnding, std::string_view(".age")}) {
    if (name.ends_with(ComparableItem(ending))) return true;
  }
  return false;
}

std::u16string EncryptedFilesFilter(const Algorithm& algorithm) {
  const std::u16string item = Widen(algorithm.item);
  return item + u" (" + item + u")|*.*" + Widen(kEncryptedEnding);
}

}  // namespace encdec
