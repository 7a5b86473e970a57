#pragma once

#include <cstddef>
#include <string>

#include "jobs/job.h"

namespace encdec {

// The algorithm and password a legacy file is read with, and what showed them
// right; or, for a file no password opens, what kind of plain file it is.
struct Trial {
  const Algorithm* algorithm = nullptr;
  std::size_t password = 0;   // its index among the passwords tried
  bool verified = true;       // false: accepted without proof (--accept-unverified)
  std::string evidence;       // "block container", "text", a MIME type, "age"
  std::string not_encrypted;  // when set: no password opens it, and it is a file of this kind
  // When set: its name says nothing and nothing identifies it; it is left
  // alone, and this says why.
  std::string not_identified;
  std::string described;  // then: what the first password found ("unknown", "RC4 or Crypto API")
  // When set: no password opens it under the chosen legacy algorithm, and it
  // is an age file; it is left alone.
  bool age_file = false;
};

// The number of legacy passwords a run tries.
std::size_t PasswordCount(const JobSettings& settings);
// The password at index i.
const PasswordForms& PasswordAt(const JobSettings& settings, std::size_t i);

// Tries each password on the file's sample (its head and tail, nothing more
// is read): a block container that fits, or a stream cipher's head that the
// content judge recognises; without an algorithm, the identify probe under
// each password in turn. When none passes, a file recognised as it is (a
// PNG image, text) is "not encrypted", and an age file is age_file; anything
// else throws, saying why, unless accept_unverified lets a chosen RC4 or
// Crypto API read it anyway. A
// text too short to judge is read, not verified, by a decryption (whose
// source stays), and by a conversion only with accept_unverified. A file
// whose name says nothing and that nothing identifies is not_identified.
Trial TryPasswords(const Job& job, const JobSettings& settings);

}  // namespace encdec
