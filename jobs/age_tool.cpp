/*
 * Builds the age objects that the age and age-keygen commands work with: recipients and identities
 * parsed from key text held in secret buffers, the recipients that encrypt to a set of identities,
 * scrypt passphrase recipients and identities, generated word passphrases, and the batchpass
 * plugin's settings. Most functions pass their work to the age library and only adapt types or
 * turn missing data into OwnError. BatchPassphraseFromEnvironment has logic of its own: it picks
 * the passphrase's source, reads a descriptor through PassphraseFromDescriptor and checks both
 * work factors through WorkFactorFrom.
 */
#include "jobs/age_tool.h"

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "formats/age/format/file_key.h"
#include "formats/age/key_files.h"
#include "formats/age/plugin/plugin.h"
#include "formats/age/recipients/keys.h"
#include "io/fd.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

constexpr std::string_view kBip39English[] = {
#include "jobs/bip39_english.inc"
};
// Pins the list's length, because GenerateAgePassphrase's uniform choice holds only for exactly
// 2048 words.
static_assert(std::size(kBip39English) == 2048);

constexpr std::size_t kPassphraseWords = 10;
// The most a passphrase read from a descriptor may hold.
constexpr std::size_t kLongestPassphrase = 64 * 1024;

// Views the secret bytes as text without copying them, so the view is valid only while bytes lives
// unchanged.
std::string_view TextOf(const SecretBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A work factor from the variable name, from 1 to 30, or fallback when it is
// not set. Above the most this build affords (age's own limit on memory), a
// limit is lowered to it and a work factor to encrypt with is refused.
int WorkFactorFrom(const char* value, const char* name, int fallback, bool limit) {
  // An unset or empty variable counts as absent, so the fallback applies.
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  const long number = std::strtol(value, &end, 10);
  // end must reach the terminator, so "18x" or "18 " is refused, just as "0" or "31" is.
  if (*end != '\0' || number < 1 || number > 30) {
    throw OwnError(std::string(name) + " must be a number from 1 to 30; it is \"" +
                   ShownName(value) + "\".");
  }
  // With limit set, a value above MaxAgeWorkFactor is lowered to it; without limit, the next check
  // throws instead.
  if (number > MaxAgeWorkFactor() && limit) return MaxAgeWorkFactor();
  if (number > MaxAgeWorkFactor()) {
    throw OwnError(std::string(name) + "=" + std::to_string(number) + " would take " +
                   std::to_string(AgeWorkFactorMemory(static_cast<int>(number)) >> 30) +
                   " GiB of memory; this program goes up to " + std::to_string(MaxAgeWorkFactor()) +
                   " (" + std::to_string(AgeWorkFactorMemory(MaxAgeWorkFactor()) >> 30) + " GiB).");
  }
  return static_cast<int>(number);
}

SecretBytes PassphraseFromDescriptor(const char* value) {
  char* end = nullptr;
  const long fd = std::strtol(value, &end, 10);
  // The text must be a whole number no larger than 2^20, and fcntl with F_GETFD must succeed on
  // it, which it does only for a descriptor open in this process.
  if (*end != '\0' || fd < 0 || fd > 1 << 20 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    throw OwnError("AGE_PASSPHRASE_FD=" + ShownName(value) + " is not an open descriptor.");
  }
  // One byte more than the limit is read so that longer content shows itself: a count of
  // kLongestPassphrase + 1 means the passphrase overflowed.
  SecretBytes content(kLongestPassphrase + 1);
  const std::string name = "descriptor " + std::to_string(fd);
  const std::size_t got = ReadFully(static_cast<int>(fd), content, name);
  if (got > kLongestPassphrase) throw OwnError("The passphrase on " + name + " is too long.");
  content.resize(got);
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

}  // namespace

std::vector<age::RecipientPtr> RecipientsFromText(const SecretBytes& text, const std::string& name,
                                                  const age::Warn& warn) {
  std::vector<age::RecipientPtr> recipients;
  for (auto& recipient : age::ParseRecipientsFile(TextOf(text), name, warn)) {
    recipients.push_back(std::move(recipient));
  }
  return recipients;
}

std::vector<age::IdentityPtr> IdentitiesFromText(const SecretBytes& text, const std::string& name,
                                                 const age::PassphraseSource& passphrase,
                                                 bool open_protected_now) {
  age::IdentityFileContext context;
  context.passphrase = passphrase;
  context.open_protected_now = open_protected_now;
  std::vector<age::IdentityPtr> identities;
  for (auto& identity : age::ParseIdentityFile(TextOf(text), name, context)) {
    identities.push_back(std::move(identity));
  }
  return identities;
}

std::vector<age::RecipientPtr> RecipientsOfIdentities(std::span<const age::IdentityPtr> identities,
                                                      const std::string& file) {
  std::vector<age::RecipientPtr> recipients;
  for (const age::IdentityPtr& identity : identities) {
    // An identity's own recipient is taken first. Only when it has none is its recipient text
    // parsed, and an identity with neither ends the whole call with OwnError.
    if (age::RecipientPtr own = identity->SelfRecipient()) {
      recipients.push_back(std::move(own));
      continue;
    }
    const std::string text = identity->RecipientText();
    if (text.empty()) {
      throw OwnError("An identity in " + QuotedName(file) + " has no recipient to encrypt to.");
    }
    recipients.push_back(age::ParseRecipient(text));
  }
  return recipients;
}

age::IdentityPtr PluginIdentity(const std::string& name) {
  return age::PluginDefaultIdentity(name);
}

age::RecipientPtr PluginIdentityRecipient(const std::string& name) {
  return PluginIdentity(name)->SelfRecipient();
}

std::vector<age::RecipientPtr> ParseRecipients(const std::vector<std::string>& texts) {
  std::vector<age::RecipientPtr> recipients;
  for (const std::string& text : texts) recipients.push_back(age::ParseRecipient(text));
  return recipients;
}

void CheckRecipientsCompatible(std::span<const age::RecipientPtr> recipients) {
  age::CheckRecipientsAgree(recipients);
}

age::RecipientPtr PassphraseRecipient(SecretBytes passphrase, int work_factor) {
  return std::make_shared<age::ScryptRecipient>(std::move(passphrase), work_factor);
}

age::IdentityPtr PassphraseIdentity(std::function<SecretBytes()> ask, int max_work_factor) {
  return std::make_shared<age::ScryptIdentity>(age::PassphraseSource(std::move(ask)),
                                               max_work_factor);
}

int DefaultAgeWorkFactor() {
  return age::kDefaultScryptWorkFactor;
}

std::span<const std::string_view> Bip39EnglishWords() {
  return kBip39English;
}

SecretBytes GenerateAgePassphrase() {
  SecretBytes passphrase;
  for (std::size_t i = 0; i < kPassphraseWords; ++i) {
    // 2048 words: eleven random bits choose one, each word as likely as the next.
    SecretArray<std::uint8_t, 2> random;
    age::RandomBytes(random);
    // Sixteen random bits give 65536 values, exactly 32 per word, so the modulo keeps the choice
    // uniform; bytes 0x08 and 0x01, for example, give 2049 and pick index 1.
    const std::size_t index =
        ((std::size_t{random[0]} << 8) | random[1]) % std::size(kBip39English);
    if (i > 0) passphrase.push_back('-');
    const std::string_view word = kBip39English[index];
    passphrase.insert(passphrase.end(), word.begin(), word.end());
  }
  return passphrase;
}

BatchPassphrase BatchPassphraseFromEnvironment(
    const std::function<const char*(const char*)>& getenv) {
  const auto lookup = [&getenv](const char* name) {
    // An empty getenv function falls back to the process environment.
    return getenv ? getenv(name) : std::getenv(name);
  };
  const char* text = lookup("AGE_PASSPHRASE");
  const char* fd = lookup("AGE_PASSPHRASE_FD");
  // Both being set and neither being set are refused alike, so the source used never depends on an
  // order of precedence.
  if (text != nullptr && fd != nullptr) {
    throw OwnError(
        "AGE_PASSPHRASE and AGE_PASSPHRASE_FD are both set: the batchpass plugin takes the "
        "passphrase from one of them; unset the other.");
  }
  if (text == nullptr && fd == nullptr) {
    throw OwnError(
        "The batchpass plugin takes the passphrase from AGE_PASSPHRASE or from the descriptor "
        "AGE_PASSPHRASE_FD names; neither is set.");
  }
  BatchPassphrase batch;
  if (text != nullptr) {
    const std::string_view value(text);
    batch.passphrase.assign(value.begin(), value.end());
  } else {
    batch.passphrase = PassphraseFromDescriptor(fd);
  }
  // The check comes after the descriptor's line ends are stripped, so a passphrase made only of
  // line ends is refused too.
  if (batch.passphrase.empty()) throw OwnError("The batchpass plugin's passphrase is empty.");
  // The work factor to encrypt with is refused above the build's limit, while the largest one to
  // decrypt with is lowered to it, as the last argument of each call chooses.
  batch.work_factor = WorkFactorFrom(lookup("AGE_PASSPHRASE_WORK_FACTOR"),
                                     "AGE_PASSPHRASE_WORK_FACTOR", DefaultAgeWorkFactor(), false);
  batch.max_work_factor =
      WorkFactorFrom(lookup("AGE_PASSPHRASE_MAX_WORK_FACTOR"), "AGE_PASSPHRASE_MAX_WORK_FACTOR",
                     MaxAgeWorkFactor(), true);
  return batch;
}

}  // namespace encdec
