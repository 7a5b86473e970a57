#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/batch.h"
#include "jobs/codec.h"
#include "jobs/job.h"
#include "jobs/json_report.h"
#include "jobs/password_probes.h"
#include "jobs/planner.h"
#include "secure/secret.h"

namespace encdec::app {

// What a batch of files is to do, planned on the window's thread by the
// engine's planner, as the command line's requests are.
using BatchPlan = JobPlan;

// Plans the files and folders given (a folder's files at any depth) with one
// algorithm, taking files as the command line's --recursive does: results of
// an earlier run are left out when encrypting, and the results of a
// decryption (".DECRYPTED") when decrypting; symbolic links are skipped. A
// job whose destination must be kept is refused (KeptDestinationReason).
BatchPlan PlanBatch(Direction direction, const Algorithm& algorithm,
                    const std::vector<std::filesystem::path>& roots);

// One file, as a batch of one: its job, or its refusal.
BatchPlan PlanFile(Direction direction, const Algorithm& algorithm,
                   const std::filesystem::path& source);

// The conversions of the files and folders, under distinct result names:
// a file whose name tells its algorithm is read as that, one whose name says
// nothing as chosen or, with none (null), identified under each password;
// age files are skipped as converted already.
BatchPlan PlanConversions(const Algorithm* chosen, const std::vector<std::filesystem::path>& roots);

// How a conversion to age tries passwords and treats what an earlier run did.
struct ConversionSettings {
  // Tried in turn on each file until one is shown right; at least one.
  std::vector<PasswordForms> passwords;
  // Each result is decrypted again from disk with the chosen identities and
  // compared with what was converted.
  bool verify = false;
  // Written as each file is settled; null for none.
  std::shared_ptr<JsonReport> report;
  // Tries the passwords and plans, but writes nothing.
  bool dry_run = false;
  // Results nothing can check (too short to tell, or looking random) are
  // converted too, marked as not verified.
  bool accept_unverified = false;
};

// How a file of a batch went, when it did not fail.
struct SettledFile {
  std::filesystem::path source;
  bool skipped = false;
  std::string skip_kind;
  bool verified = true;
};

// A planned batch run on the worker thread through RunBatch, each job with a
// cipher object of its own, several at a time. A decryption is judged: a
// result that cannot be shown right fails without being written, and a file
// that is not encrypted is skipped (the summary names the kinds of skip).
// Cancel stops every job at its next piece; their unfinished results are
// removed.
class BatchWork {
 public:
  // password: the legacy algorithms' password, or the age passphrase. age:
  // what age jobs encrypt to and decrypt with, when not the passphrase.
  BatchWork(BatchPlan plan, const Algorithm& algorithm, PasswordForms password, unsigned parallel,
            const AgeSettings* age = nullptr);
  // A conversion to age: every file's algorithm and password are tried and
  // judged, results of an earlier run that hold their source are skipped as
  // "already converted", and colliding result names are told apart.
  BatchWork(BatchPlan plan, ConversionSettings conversion, AgeSettings age, unsigned parallel);

  // Runs the batch; percent is called with the share of the whole done each
  // time it grows, from one thread at a time.
  void Run(const std::function<void(int percent)>& percent);
  // Callable from any thread.
  void Cancel() { cancel_ = true; }

  const BatchPlan& Plan() const { return plan_; }
  // After Run: what happened, the planned refusals counted as failures.
  const BatchSummary& Summary() const { return summary_; }
  // After Run: the files done or skipped, in no particular order.
  const std::vector<SettledFile>& Settled() const { return settled_; }

 private:
  JobObserver ObserverFor(const std::function<void(int)>& percent);
  // The passwords and checks of a conversion, added to settings; probes and
  // first_probe keep what the settings point to.
  void AddConversion(JobSettings& settings, std::unique_ptr<PasswordProbes>& probes,
                     std::shared_ptr<const Identifier>& first_probe) const;
  void AddReport(BatchObserver& observer) const;
  void AddDone(std::uint64_t units, const std::function<void(int)>& percent);

  BatchPlan plan_;
  PasswordForms password_;  // (a conversion's are its own)
  AgeSettings age_;
  std::optional<ConversionSettings> conversion_;
  unsigned parallel_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::uint64_t units_done_ = 0;  // input bytes done, and one for each finished file
  int percent_sent_ = -1;
  BatchSummary summary_;
  std::vector<SettledFile> settled_;
};

// "N done, N failed, N skipped", as the command line ends a batch.
std::u16string SummaryLine(const BatchSummary& summary, std::size_t skipped);

}  // namespace encdec::app
