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
  const std::string& name = file.native();
  for (const Algorithm& a : Algorithms()) {
    if (name.ends_with(std::string(a.item) + std::string(kEncryptedEnding))) return &a;
  }
  return nullptr;
}

std::u16string EncryptedFilesFilter(const Algorithm& algorithm) {
  const std::u16string item = Widen(algorithm.item);
  return item + u" (" + item + u")|*.*" + Widen(kEncryptedEnding);
}

}  // namespace encdec
