/*
 * Builds result names by appending an ending to the source name, and reads those endings back to
 * find an encrypted file's algorithm or to tell results apart. Comparisons go through
 * ComparableItem, so case and spaces in the name do not affect a match.
 */
#include "ciphers/naming.h"

#include <cctype>

namespace encdec {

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

std::filesystem::path AgeEncryptedName(const std::filesystem::path& source) {
  std::filesystem::path dest = source;
  dest += std::string(kAgeEnding);
  return dest;
}

bool HasAgeEnding(const std::filesystem::path& file) {
  const std::string name = file.filename().native();
  // The name must be longer than ".age", so a file called just ".age" does not count; "REPORT.AGE"
  // matches after lowercasing.
  if (name.size() <= kAgeEnding.size()) return false;
  std::string ending = name.substr(name.size() - kAgeEnding.size());
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == kAgeEnding;
}

std::filesystem::path AgeDecryptedName(const std::filesystem::path& source) {
  if (!HasAgeEnding(source)) return DecryptedName(source);
  // Trims the full native path, not just the filename, so "dir/report.doc.age" becomes
  // "dir/report.doc".
  std::string name = source.native();
  name.resize(name.size() - kAgeEnding.size());
  return name;
}

std::filesystem::path WithoutEncryptedEnding(const std::filesystem::path& file) {
  const Algorithm* algorithm = AlgorithmFromName(file);
  if (algorithm == nullptr) return file;
  // The ending was told without regard to case or spaces: as many characters
  // go as it has, spaces in the name counted.
  const std::string wanted =
      ComparableItem(std::string(algorithm->item) + std::string(kEncryptedEnding));
  std::string name = file.native();
  std::size_t kept = name.size(), matched = 0;
  // Each non-space character from the end counts toward wanted.size(), while spaces are dropped
  // without counting, so an ending holding one space loses one character more than wanted has.
  while (kept > 0 && matched < wanted.size()) {
    if (!std::isspace(static_cast<unsigned char>(name[kept - 1]))) ++matched;
    --kept;
  }
  name.resize(kept);
  return name;
}

const Algorithm* AlgorithmFromName(const std::filesystem::path& file) {
  // The same rule as for a typed algorithm: case and spaces do not matter,
  // so "x.doctea.encrypted" and "y.CryptoAPI.ENCRYPTED" are told too.
  const std::string name = ComparableItem(file.filename().native());
  // The first algorithm in Algorithms() order whose ending matches wins.
  for (const Algorithm& a : Algorithms()) {
    if (name.ends_with(ComparableItem(std::string(a.item) + std::string(kEncryptedEnding)))) {
      return &a;
    }
  }
  return nullptr;
}

bool IsResultName(const std::filesystem::path& file) {
  const std::string name = ComparableItem(file.filename().native());
  // Any of the three endings marks a result, so files named like either kind of output are
  // skipped.
  for (std::string_view ending : {kEncryptedEnding, kDecryptedEnding, kAgeEnding}) {
    if (name.ends_with(ComparableItem(ending))) return true;
  }
  return false;
}

bool HasDecryptedEnding(const std::filesystem::path& file) {
  return ComparableItem(file.filename().native()).ends_with(ComparableItem(kDecryptedEnding));
}

}  // namespace encdec
