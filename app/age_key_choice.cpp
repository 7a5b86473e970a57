/*
 * Holds the age keys chosen in the window and turns them into age settings and status text. Pick
 * reads a recipients or identity file chosen through the toolkit's open dialog. It replaces the
 * matching key list and file path only when the read succeeds. SettingsFor, Line and Indicator
 * only read that state. PassphraseSource builds the callback that a protected identity uses to ask
 * for its passphrase, and ReopenAfter rereads the identity file after a passphrase failure so that
 * the next use asks again.
 */
#include "app/age_key_choice.h"

#include <memory>
#include <mutex>
#include <optional>

#include "app/failure_words.h"
#include "app/shown_text.h"
#include "error/error.h"
#include "jobs/age_keys.h"
#include "text/shown_name.h"

namespace encdec::app {

namespace {

// Open dialog flags: the chosen file and its path must both exist.
constexpr unsigned kOpenFlags = kFileMustExist | kPathMustExist | kHideReadOnly | kLongNames;

}  // namespace

bool AgeKeyChoice::Pick(bool recipients) {
  const OpenRequest request{
      recipients ? u"age recipients (age1…, SSH public keys)|*.txt;*.pub|All files (*)|*"
                 : u"age identities and SSH private keys|*.txt;*.key;id_*|All files (*)|*",
      recipients ? u"Select an age recipients file" : u"Select an age identity file", kOpenFlags};
  // Only the first chosen file is read; when nothing is chosen, Pick returns false and changes
  // nothing.
  const std::vector<std::filesystem::path> files = toolkit_.ShowOpen(request);
  if (files.empty()) return false;
  std::vector<std::string> warnings;
  try {
    if (recipients) {
      // The callback collects every warning the reader gives, so they can be shown together in one
      // box after a successful read instead of interrupting it.
      recipients_ = ReadRecipientsFile(
          files.front(), [&warnings](const std::string& warning) { warnings.push_back(warning); });
      // The path is stored only after the read returned, so a failed pick keeps the earlier keys
      // and their file name together.
      recipients_file_ = files.front();
    } else {
      // The passphrase callback is bound to this file's name, which it shows in its question.
      identities_ = ReadIdentityFile(files.front(), PassphraseSource(files.front()));
      identity_file_ = files.front();
    }
  } catch (const std::exception& e) {
    // A file that cannot be used leaves the earlier choice in place; the box shows the error and,
    // as details, what kind of file to choose instead.
    toolkit_.MessageBox(ShownMessage(e), u"", MessageIcon::kWarning,
                        recipients ? u"What to do: choose a file of age recipients, one "
                                     u"\"age1…\" or SSH public key per line, as age-keygen -y "
                                     u"or ssh-keygen prints them."
                                   : u"What to do: choose a file of age identities, one "
                                     u"\"AGE-SECRET-KEY-1…\" per line, as age-keygen writes, "
                                     u"or an SSH private key (id_ed25519, id_rsa).");
    return false;
  }
  // Warnings do not fail the pick: the usable recipients are kept, and each warning becomes its
  // own line in the details.
  if (!warnings.empty()) {
    std::u16string details;
    for (const std::string& warning : warnings) {
      if (!details.empty()) details += u"\n";
      details += ShownText(warning);
    }
    std::u16string left_out(u"Some lines of '");
    left_out += ShownFileName(files.front());
    left_out += u"' are not recipients age can encrypt to; they are left out.";
    toolkit_.MessageBox(left_out, u"", MessageIcon::kInformation, details);
  }
  return true;
}

// Clearing the paths as well makes Line return empty and makes Indicator fall back to the password
// box.
void AgeKeyChoice::Forget() {
  recipients_.clear();
  identities_.clear();
  recipients_file_.clear();
  identity_file_.clear();
}

// The chosen keys are copied; a non-empty passphrase is added beside them, so the settings can
// carry both.
AgeSettings AgeKeyChoice::SettingsFor(const PasswordForms& passphrase) const {
  AgeSettings settings;
  settings.recipients = recipients_;
  settings.identities = identities_;
  if (!passphrase.Empty()) AddAgePassphrase(settings, passphrase.Utf8());
  return settings;
}

// Either part may stand alone, and the comma is added only when both files are chosen.
std::u16string AgeKeyChoice::Line() const {
  if (recipients_file_.empty() && identity_file_.empty()) return {};
  std::u16string line = u"age keys:";
  if (!recipients_file_.empty()) {
    line += u" encrypting to " + Counted(recipients_.size(), u"recipient", u"recipients") +
            u" of '" + ShownFileName(recipients_file_) + u"'";
  }
  if (!identity_file_.empty()) {
    if (!recipients_file_.empty()) line += u",";
    line += u" decrypting with '" + ShownFileName(identity_file_) + u"'";
  }
  return line;
}

// Unlike Line, this never returns empty. Without a recipients file it names the password box. The
// identity part follows a semicolon whenever an identity file is chosen.
std::u16string AgeKeyChoice::Indicator() const {
  std::u16string text = u"age uses: ";
  if (recipients_file_.empty()) {
    text += u"Passphrase (the password box)";
  } else {
    text += Counted(recipients_.size(), u"recipient", u"recipients") + u": " +
            ShownFileName(recipients_file_);
  }
  if (!identity_file_.empty()) text += u"; identity: " + ShownFileName(identity_file_);
  return text;
}

age::PassphraseSource AgeKeyChoice::PassphraseSource(const std::filesystem::path& file) {
  // Jobs running side by side may need the key at once: one question at a time.
  auto one_at_a_time = std::make_shared<std::mutex>();
  // The callback keeps a raw pointer to the toolkit, so it must not be called after that toolkit
  // is gone.
  Toolkit* toolkit = &toolkit_;
  // The callback copies the path and the shared mutex. Every key read in one reading shares one
  // lock, while each new reading gets a fresh lock.
  return [toolkit, file, one_at_a_time]() -> SecretBytes {
    const std::lock_guard lock(*one_at_a_time);
    std::optional<SecretBytes> typed = toolkit->AskPassphraseFromWorker(
        u"The key file '" + ShownFileName(file) + u"' is protected. Type its passphrase:");
    // No answer becomes an error naming the file rather than an empty secret.
    if (!typed) {
      throw OwnError("no passphrase was given for " + QuotedName(file) +
                     "; choose the identity file again to be asked again");
    }
    return std::move(*typed);
  };
}

bool AgeKeyChoice::ReopenAfter(std::u16string_view failure) {
  // A reread happens only with an identity file chosen and a failure text containing "passphrase";
  // anything else returns false at once.
  if (identity_file_.empty() || failure.find(u"passphrase") == std::u16string_view::npos) {
    return false;
  }
  // The key remembers the passphrase it was given: a new reading of its file
  // asks for it again when it is next needed.
  try {
    // Fresh identities with a fresh PassphraseSource replace the old ones, which kept the answer
    // given earlier.
    identities_ = ReadIdentityFile(identity_file_, PassphraseSource(identity_file_));
  } catch (const std::exception&) {
    return false;  // the next use says what is wrong with the file
  }
  return true;
}

}  // namespace encdec::app
