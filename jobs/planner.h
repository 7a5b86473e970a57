#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "jobs/batch.h"
#include "jobs/job.h"
#include "jobs/request.h"
#include "jobs/walk.h"

namespace encdec {

// How a request becomes jobs, for both front ends: which files a request
// names or its folders hold, which algorithm each is read with, what each
// result is called, and what is refused before any work. Refusals throw
// UsageError or RequestFailure with the words the user reads.

// The format a user typed; refused with the list of formats when none matches.
const Algorithm& AlgorithmNamed(std::string_view typed);

// Encrypting needs an algorithm named: nothing tells it from the files.
void CheckAlgorithmChosen(const JobRequest& request);

// The files a request names, with folders walked when asked.
struct Sources {
  std::vector<FoundFile> files;
  std::size_t skipped = 0;
  std::vector<PassedOver> passed_over;  // what the walk did not take, each
  std::vector<JobFailure> unreadable;   // empty names, unreadable folders
};

Sources CollectSources(const JobRequest& request);

// What a request is to do, before anything runs.
struct JobPlan {
  Direction direction = Direction::kEncrypt;  // a conversion's jobs decrypt
  std::vector<Job> jobs;                      // under distinct result names
  std::uint64_t bytes = 0;                    // the files' total length, for progress
  std::size_t skipped = 0;                    // files the walk or the names passed over
  std::vector<PassedOver> passed_over;        // what the walk did not take, each
  // Failed before any work: unreadable folders, empty names, and kept
  // destinations when the request refuses them while planning.
  std::vector<JobFailure> refused;
  // The jobs choose algorithm and password by trying them and judge each
  // result, as a batch that must be trusted does.
  bool judges_results = false;
};

// The jobs of a request's files (standard input when it names none).
JobPlan PlanJobs(const JobRequest& request);

// The jobs of identify: one for each file named, as named (twice when named
// twice), and with recursive for each file of the folders whatever its name
// says, as telling a file writes nothing. Each job's algorithm is told from
// its file; the folders that cannot be read are refused.
JobPlan PlanIdentification(const JobRequest& request);

// Why a job may not run: its destination exists and must be kept (decrypting
// an age file to a NAME that may be its original). Empty when it may run.
std::string KeptDestinationReason(const Job& job);

// What a request's jobs ask of the run, worked out once from the jobs and the
// options: every later step reads its answers here.
struct RunPlan {
  const Algorithm* chosen = nullptr;  // the request's algorithm, when given
  bool chosen_age = false;
  bool reads_standard_input = false;
  bool writes_standard_output = false;
  bool writes_age = false;      // some result is an age file
  bool age = false;             // some job is, or may turn out to be, an age one
  bool legacy = false;          // some job is, or may turn out to be, a legacy one
  bool named_legacy = false;    // some job's legacy algorithm is known before any file is read
  bool to_identify = false;     // some job's format is told from its file
  bool judges_results = false;  // jobs choose algorithm and password by trying them
  bool needs_password = false;
  std::vector<const Algorithm*> legacy_algorithms;  // those named, for the password's warnings

  // Whether the passwords need an identify probe each.
  bool NeedsIdentifiers() const { return to_identify || judges_results; }
};

RunPlan PlanRun(const JobRequest& request, const JobPlan& plan);

// The state of the process's standard streams when it started.
struct StreamState {
  bool in_closed = false;
  bool out_closed = false;
  bool out_is_terminal = false;
};

// Refuses what the standard streams cannot do: a closed one that the work
// needs, and binary cipher text for a terminal (age's armor is printable).
void CheckStandardStreams(const JobRequest& request, const RunPlan& plan,
                          const StreamState& streams);

// Descriptor 0, or the file standard input is, cannot carry both a password
// and the data.
void CheckPasswordDescriptors(const JobRequest& request, const RunPlan& plan);

// -r, -R and --armor make sense only when encrypting to age; -i only when
// decrypting; keys and a passphrase do not mix.
void CheckAgeOptions(const JobRequest& request, const RunPlan& plan);

// A conversion writes age files: to recipients or to a passphrase, one of them.
void CheckConversionOptions(const JobRequest& request, const RunPlan& plan);

// --remove-source is for convert; verifying needs identities to decrypt with.
void CheckTrialOptions(const JobRequest& request, bool identities);

// --max-work-factor within age's own limit.
void CheckWorkFactor(const JobRequest& request);

}  // namespace encdec
