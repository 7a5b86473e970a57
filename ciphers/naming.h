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

// age files are named as age names them: FILE.age, and FILE again when
// decrypted (a name without ".age" gets ".DECRYPTED").
inline constexpr std::string_view kAgeEnding = ".age";
std::filesystem::path AgeEncryptedName(const std::filesystem::path& source);
std::filesystem::path AgeDecryptedName(const std::filesystem::path& source);
bool HasAgeEnding(const std::filesystem::path& file);

// A legacy file's name without the "ITEM.ENCRYPTED" that tells its algorithm
// (report.docTea.ENCRYPTED → report.doc); the name itself when it has none.
std::filesystem::path WithoutEncryptedEnding(const std::filesystem::path& file);

// The algorithm whose item text and ".ENCRYPTED" end the file's name, or null.
const Algorithm* AlgorithmFromName(const std::filesystem::path& file);

// Whether the name is that of a result: it ends with ".ENCRYPTED",
// ".DECRYPTED" or ".age", in any case. Encrypting a folder leaves these out,
// so that a second run does not encrypt the first one's results.
bool IsResultName(const std::filesystem::path& file);
// Whether the name ends with ".DECRYPTED", in any case.
bool HasDecryptedEnding(const std::filesystem::path& file);

}  // namespace encdec
