/*
 * Finds numbered free names for results that would land on existing files. It asks the user once,
 * for all clashing jobs of a batch, whether to replace, keep both or cancel. NumberedFreeName
 * supplies both the example name in the question and the new names on keep both.
 */
#include "app/existing_results.h"

#include <string>
#include <system_error>

#include "app/shown_text.h"

namespace encdec::app {

namespace {

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as taken. A failed query
  // counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::filesystem::path NumberedFreeName(const Job& job) {
  const std::string name = job.dest.filename().native();
  const std::string source = job.source.filename().native();
  std::size_t at = name.size() - job.dest.extension().native().size();
  // Example: source report.txt and dest report.txtTea.ENCRYPTED, encrypting and not to age, give
  // at = 10 - 4, and so report (2).txtTea.ENCRYPTED. A dest that does not start with the source's
  // name is numbered before its last extension: out.bin becomes out (2).bin.
  if (name.starts_with(source)) {
    at = source.size();
    if (job.direction == Direction::kEncrypt && !job.to_age) {
      at -= job.source.extension().native().size();
    }
  }
  // Counts up from 2 until a name is free, with no upper limit.
  for (int n = 2;; ++n) {
    const std::filesystem::path candidate =
        job.dest.parent_path() /
        (name.substr(0, at) + " (" + std::to_string(n) + ")" + name.substr(at));
    if (!Exists(candidate)) return candidate;
  }
}

bool SettleExistingResults(Toolkit& toolkit, std::vector<Job>& jobs) {
  std::vector<Job*> clashing;
  for (Job& job : jobs) {
    // Jobs told to keep existing files, and jobs writing to standard output, cannot clash.
    if (!job.keep_existing && !job.ToStandardOutput() && Exists(job.dest)) {
      clashing.push_back(&job);
    }
  }
  if (clashing.empty()) return true;
  const bool several = clashing.size() > 1;
  // Built piece by piece: g++ 12 warns falsely (-Wrestrict) of one long sum.
  const std::u16string first = ShownFileName(clashing.front()->dest);
  std::u16string question;
  if (several) {
    question = Counted(clashing.size(), u"", u"results");
    question += u" exist already, such as '" + first;
    question +=
        u"'.\nReplace them with the new ones, or keep both (each new one under a "
        u"numbered name)?";
  } else {
    question = u"'" + first;
    question += u"' exists already.\nReplace it with the new one, or keep both (the new one as '";
    question += ShownFileName(NumberedFreeName(*clashing.front())) + u"')?";
  }
  switch (toolkit.AskReplace(question, several)) {
    case ReplaceAction::kReplace:
      return true;
    case ReplaceAction::kKeepBoth:
      // The names are computed again here. The single clash gets the name the question showed,
      // unless that file appeared in the meantime.
      for (Job* job : clashing) job->dest = NumberedFreeName(*job);
      return true;
    case ReplaceAction::kCancel:
      break;
  }
  return false;
}

}  // namespace encdec::app
