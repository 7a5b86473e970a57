#pragma once

#include <filesystem>
#include <vector>

#include "formats/age/age.h"

namespace encdec::app {

// The recipients of an age recipients file ("age1…" lines, as age -R reads).
// Throws with a message that names the file and the line at fault.
std::vector<age::RecipientPtr> ReadRecipientsFile(const std::filesystem::path& file);

// The identities of an age identity file ("AGE-SECRET-KEY-1…" lines, as
// age-keygen writes), read into memory that is wiped.
std::vector<age::IdentityPtr> ReadIdentityFile(const std::filesystem::path& file);

}  // namespace encdec::app
