/*
 * Turns a request into a Job record. Each planner sets the source and the destination, where an
 * empty path stands for a standard stream, and the flags that say how the destination may be
 * treated. PlanFileJob and PlanConversion name the destination by the naming rules unless output
 * is given.
 */
#include "jobs/job.h"

#include "ciphers/naming.h"
#include "jobs/formats.h"

namespace encdec {

Job PlanFileJob(Direction direction, const Algorithm* algorithm,
                const std::filesystem::path& source,
                const std::optional<std::filesystem::path>& output) {
  Job job{direction, algorithm, source, {}};
  const bool age = algorithm != nullptr && IsAge(*algorithm);
  job.dest_from_rule = !output;
  if (output) {
    job.dest = *output;
  } else if (direction == Direction::kEncrypt) {
    // Encryption by rule dereferences algorithm, so a null algorithm is only for decryption.
    job.dest = age ? AgeEncryptedName(source) : EncryptedName(source, *algorithm);
  } else {
    job.dest = age ? AgeDecryptedName(source) : DecryptedName(source);
    job.keep_existing = age;
  }
  return job;
}

Job PlanConversion(const Algorithm* algorithm, const std::filesystem::path& source,
                   const std::optional<std::filesystem::path>& output) {
  Job job{Direction::kDecrypt, algorithm, source, {}};
  job.to_age = true;
  job.dest = output ? *output : AgeEncryptedName(WithoutEncryptedEnding(source));
  // Only a destination made by the rule is kept from replacement; a given output may be replaced.
  job.keep_existing = !output;
  job.dest_from_rule = !output;
  return job;
}

Job PlanToStandardOutput(Direction direction, const Algorithm* algorithm,
                         const std::filesystem::path& source) {
  return Job{direction, algorithm, source, {}};
}

Job PlanFromStandardInput(Direction direction, const Algorithm& algorithm,
                          const std::filesystem::path& dest) {
  return Job{direction, &algorithm, {}, dest};
}

}  // namespace encdec
