#pragma once

#include <filesystem>
#include <string_view>

#include "ciphers/registry.h"
#include "jobs/job.h"

namespace encdec::testing {

// A file encrypted or decrypted with an algorithm through the engine's own
// file job, as the front ends run one, so that a cipher's tests meet every
// rule a real run meets.
inline void EncryptFile(const Algorithm& algorithm, const std::filesystem::path& source,
                        const std::filesystem::path& dest, std::u16string_view password,
                        const JobObserver& observer = {}) {
  const PasswordForms forms(password);
  JobSettings settings;
  settings.password = &forms;
  RunJob(PlanFileJob(Direction::kEncrypt, &algorithm, source, dest), settings, observer);
}

inline void DecryptFile(const Algorithm& algorithm, const std::filesystem::path& source,
                        const std::filesystem::path& dest, std::u16string_view password,
                        const JobObserver& observer = {}) {
  const PasswordForms forms(password);
  JobSettings settings;
  settings.password = &forms;
  RunJob(PlanFileJob(Direction::kDecrypt, &algorithm, source, dest), settings, observer);
}

}  // namespace encdec::testing
