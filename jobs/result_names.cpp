/*
 * Collects the conversions that write a file under a name the rule made, and puts those whose
 * source name carries an algorithm first, keeping the given order otherwise. The first job to
 * claim a destination keeps it. A later job gets its stem plus the algorithm's item, then a number
 * from 2 upward until the name is free.
 */
#include "jobs/result_names.h"

#include <algorithm>
#include <set>
#include <string>

#include "ciphers/naming.h"

namespace encdec {

void SeparateResultNames(std::vector<Job>& jobs) {
  std::vector<Job*> order;
  for (Job& job : jobs) {
    if (job.to_age && job.dest_from_rule && !job.ToStandardOutput()) order.push_back(&job);
  }
  std::stable_partition(order.begin(), order.end(),
                        [](const Job* job) { return AlgorithmFromName(job->source) != nullptr; });
  std::set<std::filesystem::path> taken;
  for (Job* each : order) {
    Job& job = *each;
    if (taken.insert(job.dest).second) continue;
    const std::filesystem::path base = WithoutEncryptedEnding(job.source);
    const Algorithm* named = job.algorithm ? job.algorithm : AlgorithmFromName(job.source);
    std::string stem = base.native();
    if (named != nullptr) stem.append(".").append(named->item);
    std::filesystem::path dest = AgeEncryptedName(stem);
    for (int n = 2; !taken.insert(dest).second; ++n) {
      dest = AgeEncryptedName(stem + "." + std::to_string(n));
    }
    job.dest = dest;
  }
}

}  // namespace encdec
