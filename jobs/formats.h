#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ciphers/naming.h"
#include "ciphers/registry.h"
#include "identify/identify.h"

namespace encdec {

// The formats encdec reads and writes: the seven legacy algorithms and age,
// in the order the window lists them (age last).
std::span<const Algorithm> Formats();

// age, with a passphrase behind the cipher members (formats/age/age_cipher.h).
// The legacy registry knows nothing of it: it is an item of this list only.
const Algorithm& AgeFormat();

// Whether a format of the list is age rather than a legacy algorithm.
bool IsAge(const Algorithm& format);

// The wildcard of the names a format's files get: "*.*.ENCRYPTED" for the
// legacy algorithms (ITEM.ENCRYPTED after the original's name), "*.age".
std::string FileNamePattern(const Algorithm& format);

// The format a user typed, as MatchAlgorithm matches items (age included);
// null when none matches.
const Algorithm* MatchFormat(std::string_view typed);

// The format a file's name tells: ".age", or an item and ".ENCRYPTED".
const Algorithm* FormatFromName(const std::filesystem::path& file);

// The format a file to decrypt is in, as far as its name and start tell:
// FormatFromName, except that a file named as a legacy algorithm's that starts
// as an age file is age. Null when the name tells nothing.
const Algorithm* FormatOfFile(const std::filesystem::path& file);

// "BlowFish, Crypto API, …, Tea, age", for messages.
std::string FormatList();

// The identify probe over every format: the legacy algorithms under password,
// and age by its header or armor. judge: one to share, else its own.
std::unique_ptr<Identifier> MakeFormatIdentifier(const PasswordForms& password,
                                                 std::shared_ptr<const ContentJudge> judge = {});

// What a file is under a password, by that probe: one of the legacy
// algorithms, age, or several or none of them.
Identification IdentifyFormat(const std::filesystem::path& file, const PasswordForms& password);

}  // namespace encdec
