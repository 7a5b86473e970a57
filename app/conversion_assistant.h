#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "jobs/age_settings.h"
#include "jobs/codec.h"
#include "jobs/job.h"
#include "secure/secret.h"

namespace encdec::app {

class BatchWork;

// What a trial run found, or what a conversion did, in counts and by file.
struct ConversionTally {
  struct Kept {
    std::filesystem::path file;
    std::u16string why;      // in plain words
    std::u16string details;  // the system's own words
  };
  std::size_t convert = 0;     // will be / were converted
  std::size_t unverified = 0;  // among them: results nothing shows right or wrong
  std::size_t already = 0;     // converted by an earlier run
  std::size_t not_encrypted = 0;
  std::vector<Kept> kept;                     // cannot be / were not converted
  std::vector<std::filesystem::path> unsure;  // the unverified ones, by name
  bool cancelled = false;
  bool dry = false;
};

// "Convert to age" as steps a user who knows nothing of the formats can
// follow: what to convert, the old passwords, the new protection, a trial run
// that writes nothing, the conversion with its progress, and what came of
// it. The window's toolkit shows the steps; this holds what the user settled
// and runs the work. Nothing typed is lost when a step is refused.
class ConversionAssistant {
 public:
  enum class Protection { kPassphrase, kRecipients };

  // keys: recipients and identities already chosen in the window (the
  // recipients are offered as the new protection; identities check results).
  ConversionAssistant(Toolkit& toolkit, std::span<const Algorithm> algorithms, unsigned parallel,
                      const AgeSettings& keys, std::filesystem::path recipients_file);
  ~ConversionAssistant();
  ConversionAssistant(const ConversionAssistant&) = delete;
  ConversionAssistant& operator=(const ConversionAssistant&) = delete;

  // Step 1: what to convert.
  std::vector<std::filesystem::path> sources;
  // Step 2: the old passwords, typed (empty entries are left out), and a
  // file of more, one on each line.
  std::vector<SecretText> passwords;
  std::filesystem::path password_file;
  // The algorithm of files whose names say nothing: 0 tells it from each
  // file; otherwise the index of a legacy item in the algorithms given, from 1.
  int algorithm = 0;
  // Step 3: the new protection.
  Protection protection = Protection::kPassphrase;
  SecretText passphrase;
  SecretText passphrase_again;
  // Step 4: results nothing can check (short notes, some RC4 or Crypto API
  // files) are converted too, marked in the report.
  bool accept_unverified = false;
  // Where the report goes; made beside the first source when empty.
  std::filesystem::path report;

  // Each step's check: what is missing or wrong, in plain words; empty when
  // the step may be left.
  std::u16string CheckSources() const;
  std::u16string CheckPasswords() const;
  std::u16string CheckProtection() const;

  // The legacy items a user may pick for unnamed files, after "Tell from each file".
  std::vector<std::u16string> AlgorithmChoices() const;

  // Reads an age recipients file for the new protection; the error in plain
  // words, or empty.
  std::u16string LoadRecipients(const std::filesystem::path& file);
  // "a passphrase you type now" / "these 3 keys: age1…, …".
  std::u16string ProtectionText() const;

  // Runs the conversion without writing anything, on the worker thread; done
  // is called on the window's thread. Refused (false, with why) when a step
  // is not settled or the password file cannot be read.
  bool Preview(std::function<void()> done, std::u16string& why);
  const ConversionTally& Previewed() const { return previewed_; }
  // Runs the conversion; percent and done are called on the window's thread.
  bool Convert(std::function<void(int)> percent, std::function<void()> done, std::u16string& why);
  void Cancel();
  bool Running() const { return running_ != nullptr; }
  const ConversionTally& Result() const { return result_; }
  const std::filesystem::path& ReportFile() const { return report_written_; }

 private:
  // The passwords to try, in order; throws for a password file that cannot be used.
  std::vector<PasswordForms> PasswordsToTry() const;
  AgeSettings NewProtection() const;
  const Algorithm* ChosenForUnnamed() const;
  bool Run(bool dry, std::function<void(int)> percent, std::function<void()> done,
           std::u16string& why);
  ConversionTally TallyOf(const BatchWork& work, bool dry) const;

  Toolkit& toolkit_;
  std::span<const Algorithm> algorithms_;
  std::vector<const Algorithm*> legacy_;
  unsigned parallel_;
  AgeSettings keys_;
  std::vector<age::RecipientPtr> recipients_;
  std::vector<std::string> recipient_lines_;
  std::filesystem::path recipients_file_;
  std::shared_ptr<BatchWork> running_;
  ConversionTally previewed_;
  ConversionTally result_;
  std::filesystem::path report_written_;
};

// A job's failure reason in plain words for someone who knows nothing of the
// formats, with what to do; the system's own words are kept by the caller.
std::u16string PlainReason(std::string_view reason);

}  // namespace encdec::app
