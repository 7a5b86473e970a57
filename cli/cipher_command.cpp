#include "cli/cipher_command.h"

#include <algorithm>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "cipher/error.h"
#include "ciphers/naming.h"
#include "ciphers/registry.h"
#include "cli/password.h"
#include "cli/progress_bar.h"
#include "io/interrupt.h"
#include "jobs/batch.h"
#include "text/cipher_text.h"
#include "text/codepage.h"
#include "text/hex.h"
#include "text/shown_name.h"

namespace encdec::cli {
namespace {

// Work shorter than this is over before a progress bar would be any help.
constexpr std::uint64_t kProgressMinimum = std::uint64_t{1} << 20;
constexpr std::string_view kStandardStreams = "-";

const Algorithm& ChosenAlgorithm(std::string_view typed) {
  const Algorithm* algorithm = MatchAlgorithm(typed);
  if (algorithm == nullptr) {
    throw UsageError("unknown algorithm \"" + std::string(typed) + "\"; the algorithms are " +
                     AlgorithmList());
  }
  return *algorithm;
}

const Algorithm& AlgorithmOfName(const std::string& file) {
  const Algorithm* algorithm = AlgorithmFromName(file);
  if (algorithm == nullptr) {
    throw UsageError("cannot tell the algorithm of \"" + ShownName(file) +
                     "\": its name does not end in " + "an algorithm's name and \"" +
                     std::string(kEncryptedEnding) + "\"; give it with -a ITEM");
  }
  return *algorithm;
}

void RequireAvailable(const Algorithm& algorithm) {
  if (algorithm.create == nullptr) {
    throw Failure("the algorithm \"" + std::string(algorithm.item) +
                  "\" is not available in this build");
  }
}

const char* Verb(Direction direction) {
  return direction == Direction::kEncrypt ? "Encrypting" : "Decrypting";
}

std::vector<Job> PlanJobs(const Request& request, const Algorithm* chosen) {
  std::vector<std::string> sources = request.files;
  if (sources.empty()) sources.emplace_back(kStandardStreams);
  if (std::count(sources.begin(), sources.end(), kStandardStreams) > 1) {
    throw UsageError("standard input (-) can be read only once");
  }
  if (request.output) {
    if (sources.size() > 1) throw UsageError("-o names the output of a single FILE");
    if (request.output->empty()) throw UsageError("-o takes a file name, or - for standard output");
  }
  const bool to_standard_output = request.output && *request.output == kStandardStreams;
  std::vector<Job> jobs;
  for (const std::string& source : sources) {
    const bool from_standard_input = source == kStandardStreams;
    if (from_standard_input && chosen == nullptr) {
      throw UsageError("decrypting standard input needs -a ITEM");
    }
    const Algorithm& algorithm = chosen != nullptr ? *chosen : AlgorithmOfName(source);
    if (from_standard_input && request.output && !to_standard_output) {
      jobs.push_back(PlanFromStandardInput(request.direction, algorithm, *request.output));
    } else if (from_standard_input || to_standard_output) {
      jobs.push_back(
          PlanToStandardOutput(request.direction, algorithm, from_standard_input ? "" : source));
    } else {
      std::optional<std::filesystem::path> output;
      if (request.output) output = *request.output;
      jobs.push_back(PlanFileJob(request.direction, algorithm, source, output));
    }
  }
  return jobs;
}

// Refuses what the standard streams cannot do: a closed one that the work
// needs, and cipher text for a terminal, which would fill it with binary.
void CheckStandardStreams(const std::vector<Job>& jobs, Direction direction,
                          const Console& console) {
  const bool reads =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.FromStandardInput(); });
  const bool writes =
      std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.ToStandardOutput(); });
  if (reads && console.in_closed)
    throw Failure("standard input is closed: there is nothing to read");
  if (writes && console.out_closed) {
    throw Failure("standard output is closed: the result has nowhere to go; give -o FILE");
  }
  if (writes && direction == Direction::kEncrypt && console.out_is_terminal) {
    throw UsageError(
        "refusing to write encrypted data to a terminal: redirect standard output, give -o FILE, "
        "or use --text for a short text");
  }
}

std::vector<const Algorithm*> AlgorithmsOf(const std::vector<Job>& jobs) {
  std::vector<const Algorithm*> algorithms;
  for (const Job& job : jobs) algorithms.push_back(job.algorithm);
  return algorithms;
}

// Shows a bar on a terminal for work long enough to need one, and stops the
// work between two pieces once a stop signal has come.
class JobProgress {
 public:
  JobProgress(const Request& request, Console& console) : request_(request), console_(console) {}

  JobObserver ObserverFor(const Job& job) {
    bar_.reset();
    const std::string what =
        job.FromStandardInput() ? "standard input" : ShownName(job.source.filename());
    JobObserver observer;
    observer.started = [this, what](std::uint64_t size) { Start(size, what); };
    observer.progress = [this](std::int32_t percent) {
      if (bar_) bar_->Show(percent);
    };
    observer.check_cancel = [] { ThrowIfInterrupted(); };
    return observer;
  }
  void Done() { bar_.reset(); }

 private:
  void Start(std::uint64_t size, const std::string& what) {
    if (request_.quiet || !console_.err_is_terminal || size <= kProgressMinimum) return;
    bar_.emplace(console_.err, std::string(Verb(request_.direction)) + " " + what);
  }

  const Request& request_;
  Console& console_;
  std::optional<ProgressBar> bar_;
};

int RunJobs(const std::vector<Job>& jobs, const Request& request, std::u16string_view password,
            Console& console) {
  const InterruptGuard interrupt_guard;
  JobProgress progress(request, console);
  StandardStreams streams{*console.in.rdbuf(), console.in_size, *console.out.rdbuf()};
  BatchObserver observer{
      [&progress](const Job& job) { return progress.ObserverFor(job); },
      [&](const Job& job, const std::string& reason) {
        progress.Done();
        const std::string where = job.FromStandardInput() ? "" : ShownName(job.source) + ": ";
        ReportError(console, where + reason);
      },
  };
  const BatchSummary summary = RunBatch(jobs, std::u16string(password), observer, &streams);
  progress.Done();
  if (summary.cancelled) return InterruptedStatus(InterruptSignal());
  return summary.failed > 0 ? kExitFailure : kExitSuccess;
}

int RunText(const Request& request, const Algorithm& algorithm, const Bytes& encrypted,
            std::u16string_view password_view, Console& console) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
  const std::u16string password(password_view);
  if (request.direction == Direction::kEncrypt) {
    const std::u16string result = EncryptString(*cipher, Utf8ToUtf16(*request.text), password);
    console.out << ToHex(ToAnsi(result)) << '\n';
  } else {
    const std::u16string result = DecryptString(*cipher, FromAnsi(encrypted), password);
    console.out << Utf16ToUtf8(result) << '\n';
  }
  return kExitSuccess;
}

}  // namespace

void ReportError(Console& console, const std::string& message) {
  console.err << "encdec: " << message << '\n' << std::flush;
}

int RunCipherCommand(const Request& request, Console& console) {
  const Algorithm* chosen = request.algorithm ? &ChosenAlgorithm(*request.algorithm) : nullptr;
  if (chosen == nullptr && request.direction == Direction::kEncrypt) {
    throw UsageError("encrypt needs -a ITEM (see \"encdec list\")");
  }
  std::vector<Job> jobs;
  Bytes encrypted_text;
  if (request.text) {
    if (!request.files.empty() || request.output) {
      throw UsageError("--text takes neither FILE nor -o");
    }
    if (chosen == nullptr) throw UsageError("decrypt --text needs -a ITEM");
    if (request.direction == Direction::kDecrypt) {
      std::optional<Bytes> bytes = FromHex(*request.text);
      if (!bytes) {
        throw UsageError("decrypt --text takes the hexadecimal text that encrypt --text prints");
      }
      encrypted_text = std::move(*bytes);
    }
  } else {
    jobs = PlanJobs(request, chosen);
    CheckStandardStreams(jobs, request.direction, console);
  }
  if (chosen != nullptr) RequireAvailable(*chosen);

  const SecretText password = ObtainPassword(request.password, request.direction, console);
  WarnOfUnusedCharacters(password.View(), request.text ? std::vector{chosen} : AlgorithmsOf(jobs),
                         console);
  if (request.text) return RunText(request, *chosen, encrypted_text, password.View(), console);
  return RunJobs(jobs, request, password.View(), console);
}

}  // namespace encdec::cli
