#pragma once

#include <filesystem>
#include <string_view>

#include "contract/cipher.h"
#include "jobs/job.h"

namespace encdec::testing {

// A file encrypted or decrypted with a given cipher object through the engine's
// own file job, so that a cipher's tests meet every rule a real run meets.
inline void EncryptFile(Cipher& cipher, const std::filesystem::path& source,
                        const std::filesystem::path& dest, std::u16string_view password = {},
                        const JobObserver& observer = {}) {
  RunJob(PlanFileJob(Direction::kEncrypt, nullptr, source, dest), cipher, password, observer);
}

inline void DecryptFile(Cipher& cipher, const std::filesystem::path& source,
                        const std::filesystem::path& dest, std::u16string_view password = {},
                        const JobObserver& observer = {}) {
  RunJob(PlanFileJob(Direction::kDecrypt, nullptr, source, dest), cipher, password, observer);
}

inline void DecryptFile(Cipher&& cipher, const std::filesystem::path& source,
                        const std::filesystem::path& dest, std::u16string_view password = {}) {
  DecryptFile(cipher, source, dest, password);
}

}  // namespace encdec::testing
