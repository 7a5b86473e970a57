/*
 * Identifies the encryption of each named file by trying every given password against it, and
 * prints one line per file. RunIdentifyCommand gathers the passwords as UTF-8, builds JobSettings
 * that point at their PasswordForms and at one PasswordProbes made from them, then plans the jobs.
 * Refused folders are printed first, then each job's Answer. Any uncertain answer, refused folder
 * or thrown exception sets the failure status, but printing goes on with the next file.
 */
#include "cli/identify_command.h"

#include <memory>
#include <ostream>

#include "cli/password.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "jobs/password_probes.h"
#include "jobs/planner.h"
#include "jobs/process.h"
#include "jobs/trial.h"
#include "text/shown_name.h"

namespace encdec::cli {

namespace {

// The answer for one file, under each password in turn.
std::string Answer(const Job& job, const JobSettings& settings, bool& certain) {
  const Trial trial = TryPasswords(job, settings);
  // certain is set before any early return, so the caller always reads a defined value, including
  // for the not-encrypted answer.
  certain = trial.not_identified.empty();
  if (!trial.not_encrypted.empty()) return "not encrypted (" + trial.not_encrypted + ")";
  if (!certain) return trial.described;
  std::string answer(trial.algorithm->item);
  // The password index is shown 1-based, e.g. index 1 prints "(password 2)"; it is left out with
  // one password and for age.
  if (PasswordCount(settings) > 1 && !IsAge(*trial.algorithm)) {
    answer += " (password " + std::to_string(trial.password + 1) + ")";
  }
  // Named, but not shown: the exit status says it is not certain.
  if (!trial.verified) {
    certain = false;
    answer += " (" + trial.evidence + ")";
  }
  if (!trial.still_encrypted.empty())
    answer += ", still encrypted inside (" + trial.still_encrypted + ")";
  return answer;
}

}  // namespace

int RunIdentifyCommand(const IdentifyRequest& request, Console& console) {
  if (request.files.empty()) throw UsageError("identify needs at least one FILE");
  if (console.out_closed) throw Failure("standard output is closed: there is nowhere to print");
  // Any character: a password the code page cannot carry tells age files only.
  std::vector<PasswordForms> passwords;
  for (const SecretBytes& typed :
       ObtainPasswordsUtf8(request.password, Direction::kDecrypt, console)) {
    // false skips the code-page check, so such a password is still tried rather than refused up
    // front.
    passwords.push_back(PasswordFormsChecked(typed, false));
  }
  JobSettings settings;
  // Pointers are taken only after passwords is fully built, so no later push_back can move the
  // elements they point at; passwords must outlive settings.
  for (const PasswordForms& password : passwords) settings.passwords.push_back(&password);
  // Built once from all passwords and shared by every job through settings.
  const PasswordProbes probes(settings.passwords);
  settings.probes = &probes;
  JobRequest to_identify;
  to_identify.direction = Direction::kDecrypt;
  to_identify.files.assign(request.files.begin(), request.files.end());
  to_identify.recursive = request.recursive;
  to_identify.follow_links = request.follow_links;
  const JobPlan plan = PlanIdentification(to_identify);
  int status = kExitSuccess;
  for (const JobFailure& folder : plan.refused) {
    console.out << ShownName(folder.source) << ": cannot tell: " << ShownMessage(folder.reason)
                << '\n';
    status = kExitFailure;
  }
  for (const Job& job : plan.jobs) {
    std::string answer;
    try {
      bool certain = false;
      answer = Answer(job, settings, certain);
      if (!certain) status = kExitFailure;
    } catch (const std::exception& e) {
      answer = "cannot tell: " + ShownMessage(e.what());
      status = kExitFailure;
    }
    console.out << ShownName(job.source) << ": " << answer << '\n';
  }
  return status;
}

}  // namespace encdec::cli
