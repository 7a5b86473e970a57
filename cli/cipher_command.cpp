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
    throw UsageError("cannot tell the algorithm of \"" + file + "\": its name does not end in " +
                     "an algorithm's name and \"" + std::string(kEncryptedEnding) +
                     "\"; give it with -a ITEM");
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
    if (sources.front() == kStandardStreams) {
      throw UsageError("-o names the output of a FILE; standard input goes to standard output");
    }
    if (request.output->empty() || *request.output == kStandardStreams) {
      throw UsageError("-o takes a file name");
    }
  }
  std::vector<Job> jobs;
  for (const std::string& source : sources) {
    if (source == kStandardStreams) {
      if (chosen == nullptr) throw UsageError("decrypting standard input needs -a ITEM");
      jobs.push_back(PlanStandardStreamsJob(request.direction, *chosen));
      continue;
    }
    const Algorithm& algorithm = chosen != nullptr ? *chosen : AlgorithmOfName(source);
    std::optional<std::filesystem::path> output;
    if (request.output) output = *request.output;
    jobs.push_back(PlanFileJob(request.direction, algorithm, source, output));
  }
  return jobs;
}

// Shows a bar on a terminal for work long enough to need one, and stops the
// work between two pieces once a stop signal has come.
class JobProgress {
 public:
  JobProgress(const Request& request, Console& console) : request_(request), console_(console) {}

  JobObserver ObserverFor(const Job& job) {
    bar_.reset();
    const std::string what =
        job.OnStandardStreams() ? "standard input" : job.source.filename().string();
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

int RunJobs(const std::vector<Job>& jobs, const Request& request, const std::u16string& password,
            Console& console) {
  const InterruptGuard interrupt_guard;
  JobProgress progress(request, console);
  StandardStreams streams{*console.in.rdbuf(), console.in_size, *console.out.rdbuf()};
  BatchObserver observer{
      [&progress](const Job& job) { return progress.ObserverFor(job); },
      [&](const Job& job, const std::string& reason) {
        progress.Done();
        const std::string where = job.OnStandardStreams() ? "" : job.source.string() + ": ";
        ReportError(console, where + reason);
      },
  };
  const BatchSummary summary = RunBatch(jobs, password, observer, &streams);
  progress.Done();
  if (summary.cancelled) return InterruptedStatus(InterruptSignal());
  return summary.failed > 0 ? kExitFailure : kExitSuccess;
}

int RunText(const Request& request, const Algorithm& algorithm, const Bytes& encrypted,
            const std::u16string& password, Console& console) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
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
  }
  if (chosen != nullptr) RequireAvailable(*chosen);

  const std::u16string password = ObtainPassword(request, console);
  if (request.text) return RunText(request, *chosen, encrypted_text, password, console);
  return RunJobs(jobs, request, password, console);
}

}  // namespace encdec::cli
