#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ciphers/registry.h"

namespace encdec {

// The naming rule of results: encrypting FILE writes FILE + item text +
// ".ENCRYPTED" (report.doc → report.docTea.ENCRYPTED); decrypting FILE writes
// FILE + ".DECRYPTED". The rule read backwards tells the algorithm of an
// encrypted file from its name.
inline constexpr std::string_view kEncryptedEnding = ".ENCRYPTED";
inline constexpr std::string_view kDecryptedEnding = ".DECRYPTED";

std::filesystem::path EncryptedName(const std::filesystem::path& source,
                                    const Algorithm& algorithm);
std::filesystem::path DecryptedName(const std::filesystem::path& source);

// The algorithm whose item text and ".ENCRYPTED" end the file's name, or null.
const Algorithm* AlgorithmFromName(const std::filesystem::path& file);

// Whether the name is that of a result: it ends with ".ENCRYPTED",
// ".DECRYPTED" or ".age", in any case. Encrypting a folder leaves these out,
// so that a second run does not encrypt the first one's results.
bool IsResultName(const std::filesystem::path& file);

// The file dialog's filter for the files an algorithm encrypted:
// "Tea (Tea)|*.*.ENCRYPTED".
std::u16string EncryptedFilesFilter(const Algorithm& algorithm);

}  // namespace encdec
