/*
 * Reads age key files into memory and gathers the recipients and identities a request names.
 * ReadKeyFile is the one path by which files are read, and it caps their size. Recipient and
 * identity files are parsed from that memory, and an identity file also looks for an SSH public
 * key beside it. MakeAgeSettings adds, in this order, the -r recipients, the -R files, the
 * identity files, the plugins and, last, the passphrase, so the passphrase rule sees the final
 * recipient list.
 */
#include "jobs/age_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "error/error.h"
#include "formats/age/format/file_key.h"
#include "formats/age/key_files.h"
#include "formats/age/plugin/plugin.h"
#include "formats/age/recipients/keys.h"
#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

// Key files are small; anything larger is not one.
constexpr std::size_t kLargestKeyFile = 1 << 20;

SecretBytes ReadKeyFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SystemError("Cannot open", QuotedName(file), errno);
  // The buffer is one byte larger than the cap, so a file of exactly kLargestKeyFile bytes fits
  // and a larger one shows up as got above the cap.
  SecretBytes content(kLargestKeyFile + 1);
  std::size_t got = 0;
  // The descriptor is closed on both the error and the normal path.
  try {
    got = ReadFully(fd, content, QuotedName(file));
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (got > kLargestKeyFile)
    throw OwnError(QuotedName(file) + " is too large to be a key file", ErrorKind::kRefused);
  content.resize(got);
  return content;
}

// This is a view into bytes, not a copy, so it is valid only while bytes lives, as content does
// through each parse below.
std::string_view TextOf(const SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The ".pub" file beside an SSH private key, when there is one.
std::optional<std::string> PublicKeyBeside(const std::string& file) {
  const std::string name = file + ".pub";
  // A missing or unreadable .pub file means there is no public key line; it is not an error.
  if (::access(name.c_str(), R_OK) != 0) return std::nullopt;
  try {
    const SecretBytes content = ReadKeyFile(name);
    return std::string(TextOf(content));
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<age::RecipientPtr> ReadRecipientsFile(const std::string& file, const age::Warn& warn) {
  const SecretBytes content = ReadKeyFile(file);
  std::vector<age::RecipientPtr> recipients;
  for (auto& recipient : age::ParseRecipientsFile(TextOf(content), ShownName(file), warn)) {
    recipients.push_back(std::move(recipient));
  }
  return recipients;
}

std::vector<age::IdentityPtr> ReadIdentityFile(const std::string& file,
                                               const age::PassphraseSource& passphrase,
                                               bool open_protected_now, int max_work_factor) {
  const SecretBytes content = ReadKeyFile(file);
  age::IdentityFileContext context;
  context.passphrase = passphrase;
  context.public_key_line = PublicKeyBeside(file);
  context.open_protected_now = open_protected_now;
  context.max_work_factor = max_work_factor;
  std::vector<age::IdentityPtr> identities;
  for (auto& identity : age::ParseIdentityFile(TextOf(content), ShownName(file), context)) {
    identities.push_back(std::move(identity));
  }
  return identities;
}

int MaxAgeWorkFactor() {
  return age::kMaxScryptWorkFactor;
}

std::uint64_t AgeWorkFactorMemory(int work_factor) {
  return age::ScryptMemory(work_factor);
}

std::uint64_t AgeWorkFactorMemoryBudget() {
  return age::kScryptMemoryBudget;
}

void AddAgePassphrase(AgeSettings& settings, const SecretBytes& passphrase, int max_work_factor) {
  // The passphrase becomes a recipient only when there are no others, but it is always added as an
  // identity.
  if (settings.recipients.empty()) {
    settings.recipients.push_back(std::make_shared<age::ScryptRecipient>(passphrase));
  }
  settings.identities.push_back(std::make_shared<age::ScryptIdentity>(passphrase, max_work_factor));
}

AgeSettings MakeAgeSettings(const AgeOptions& options, const SecretBytes* passphrase,
                            const KeyFilePrompts& prompts) {
  AgeSettings settings;
  settings.armor = options.armor ? age::Armor::kArmored : age::Armor::kBinary;
  for (const std::string& text : options.recipients) {
    settings.recipients.push_back(age::ParseRecipient(text));
  }
  for (const std::string& file : options.recipient_files) {
    for (auto& recipient : ReadRecipientsFile(file, prompts.warn)) {
      settings.recipients.push_back(std::move(recipient));
    }
  }
  // Refused here, once, rather than for each file.
  age::CheckRecipientsAgree(settings.recipients);
  for (const std::string& file : options.identity_files) {
    age::PassphraseSource passphrase;
    if (prompts.ask) {
      // Each file gets its own source, whose prompt names that file; with no ask, the source stays
      // empty.
      passphrase = [ask = prompts.ask, file] {
        return ask("Enter passphrase for " + ShownName(file));
      };
    }
    for (auto& identity :
         ReadIdentityFile(file, passphrase, prompts.open_protected_now,
                          options.max_work_factor.value_or(age::kMaxScryptWorkFactor))) {
      settings.identities.push_back(std::move(identity));
    }
  }
  for (const std::string& plugin : options.plugins) {
    settings.identities.push_back(age::PluginDefaultIdentity(plugin));
  }
  // The passphrase is added after all recipients are in, because AddAgePassphrase checks whether
  // there are any.
  if (passphrase != nullptr) {
    AddAgePassphrase(settings, *passphrase,
                     options.max_work_factor.value_or(age::kMaxScryptWorkFactor));
  }
  return settings;
}

}  // namespace encdec
