#include "cli/identify_command.h"

#include <memory>
#include <ostream>

#include "cli/password.h"
#include "jobs/formats.h"
#include "jobs/job.h"
#include "jobs/password_probes.h"
#include "jobs/process.h"
#include "jobs/trial.h"
#include "jobs/walk.h"
#include "text/shown_name.h"

namespace encdec::cli {

namespace {

// The answer for one file, under each password in turn.
std::string Answer(const std::filesystem::path& file, const JobSettings& settings, bool& certain) {
  Job job = PlanFileJob(Direction::kDecrypt, nullptr, file);
  const Trial trial = TryPasswords(job, settings);
  certain = trial.not_identified.empty();
  if (!trial.not_encrypted.empty()) return "not encrypted (" + trial.not_encrypted + ")";
  if (!certain) return trial.described;
  std::string answer(trial.algorithm->item);
  if (PasswordCount(settings) > 1 && !IsAge(*trial.algorithm)) {
    answer += " (password " + std::to_string(trial.password + 1) + ")";
  }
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
    passwords.push_back(PasswordFormsChecked(typed, false));
  }
  JobSettings settings;
  for (const PasswordForms& password : passwords) settings.passwords.push_back(&password);
  const PasswordProbes probes(settings.passwords);
  settings.probes = &probes;
  std::vector<std::filesystem::path> files(request.files.begin(), request.files.end());
  int status = kExitSuccess;
  if (request.recursive) {
    WalkRules rules;
    rules.follow_links = request.follow_links;
    rules.take = [](const std::filesystem::path&) { return true; };
    WalkResult walked = Walk(files, rules);
    files.clear();
    for (const FoundFile& found : walked.files) files.push_back(found.path);
    for (const auto& [folder, reason] : walked.errors) {
      console.out << ShownName(folder) << ": cannot tell: " << ShownMessage(reason) << '\n';
      status = kExitFailure;
    }
  }
  for (const std::filesystem::path& file : files) {
    std::string answer;
    try {
      bool certain = false;
      answer = Answer(file, settings, certain);
      if (!certain) status = kExitFailure;
    } catch (const std::exception& e) {
      answer = "cannot tell: " + ShownMessage(e.what());
      status = kExitFailure;
    }
    console.out << ShownName(file) << ": " << answer << '\n';
  }
  return status;
}

}  // namespace encdec::cli
