#include "jobs/trial.h"

#include "ciphers/registry.h"
#include "error/error.h"
#include "formats/age/age.h"
#include "io/file_sample.h"
#include "jobs/formats.h"
#include "jobs/password_probes.h"
#include "secure/secret.h"

namespace encdec {
namespace {

constexpr std::string_view kTooShort = "too short to tell";

// The identify probe of password i, alive while the pointer is held.
std::shared_ptr<const Identifier> IdentifierAt(const JobSettings& settings, std::size_t i) {
  if (settings.probes != nullptr) return settings.probes->At(i);
  const Identifier* identifier =
      settings.identifiers.empty() ? settings.identifier : settings.identifiers.at(i);
  if (identifier == nullptr) throw OwnError("no identifier was made for the passwords");
  return {std::shared_ptr<const Identifier>(), identifier};  // the caller's own
}

std::string NothingPassed(const Job& job, const JobSettings& settings,
                          const Identification& first) {
  const bool several = PasswordCount(settings) > 1;
  if (job.algorithm == nullptr) {
    const std::string what = first.fits.empty()
                                 ? std::string(several ? "no algorithm fits it under any password"
                                                       : "no algorithm fits it under this password")
                                 : "it could be " + Describe(first);
    return "not identified: " + what + "; nothing was written (give the algorithm with -a ITEM)";
  }
  if (job.algorithm->IsBlockContainer()) {
    return std::string(several ? "no password given fits it" : "the password does not fit it") +
           " (wrong password, wrong algorithm, or a damaged file); nothing was written";
  }
  return std::string(
             "cannot tell whether the password is right: the result looks random; nothing "
             "was written ") +
         (job.to_age ? "(--accept-unverified converts it anyway, unchecked: under a wrong "
                       "password or algorithm the age file holds garbage, so its source is "
                       "always kept)"
                     : "(--accept-unverified decrypts it anyway, unchecked: under a wrong "
                       "password or algorithm the result is garbage)");
}

}  // namespace

std::size_t PasswordCount(const JobSettings& settings) {
  return settings.passwords.empty() ? 1 : settings.passwords.size();
}

const PasswordForms& PasswordAt(const JobSettings& settings, std::size_t i) {
  static const PasswordForms kNoPassword;
  const PasswordForms* password =
      settings.passwords.empty() ? settings.password : settings.passwords.at(i);
  return password != nullptr ? *password : kNoPassword;
}

namespace {

// How the chosen algorithm's own cipher object finds the file under a
// password: its container fits, or its decryption of the head is recognised.
Recognition TryAlgorithm(const Algorithm& algorithm, const PasswordForms& password,
                         const FileSample& sample, const ContentJudge& judge,
                         std::string& evidence) {
  const std::unique_ptr<Cipher> cipher = algorithm.create();
  const SecretBytes& key = password.For(*cipher);
  if (cipher->HasContainer()) {
    if (!key.empty()) cipher->Key(key);
    const bool fits = sample.size >= 16 && sample.head.size() >= 16 && sample.tail.size() == 16 &&
                      cipher->FitsContainer(std::span(sample.head).first<16>(),
                                            std::span(sample.tail).first<16>(), sample.size);
    evidence = "block container";
    return fits ? Recognition::kRecognised : Recognition::kRandomLooking;
  }
  Bytes head(sample.head.begin(), sample.head.end());
  cipher->DecryptByte(head, key);
  ContentVerdict verdict = judge.Judge(head, sample.size > sample.head.size());
  SecureWipe(head.data(), head.size());
  evidence =
      verdict.recognition == Recognition::kTooShortToTell ? std::string(kTooShort) : verdict.type;
  return verdict.recognition;
}

}  // namespace

Trial TryPasswords(const Job& job, const JobSettings& settings) {
  const FileSample sample = ReadFileSample(job.source, job.walked_from);
  const std::shared_ptr<const Identifier> first_probe = IdentifierAt(settings, 0);
  const Identifier& probe = *first_probe;
  std::optional<Trial> too_short;
  Identification first;
  for (std::size_t i = 0; i < PasswordCount(settings); ++i) {
    if (job.algorithm != nullptr) {
      std::string evidence;
      const Recognition found =
          TryAlgorithm(*job.algorithm, PasswordAt(settings, i), sample, probe.Judge(), evidence);
      if (found == Recognition::kRecognised) return {job.algorithm, i, true, evidence, {}, {}, {}};
      if (found == Recognition::kTooShortToTell && !too_short) {
        too_short = Trial{job.algorithm, i, false, evidence, {}, {}, {}};
      }
      continue;
    }
    Identification found = IdentifierAt(settings, i)->Identify(sample);
    if (found.age) return {&AgeFormat(), i, true, "age", {}, {}, {}};
    if (found.Certain()) {
      return {
          FindAlgorithm(found.fits.front().item), i, true, found.fits.front().evidence, {}, {}, {}};
    }
    if (i == 0) first = std::move(found);
  }
  const ContentVerdict as_it_is = probe.JudgeAsItIs(sample);
  if (as_it_is.recognition == Recognition::kRecognised) {
    Trial plain;
    plain.not_encrypted = as_it_is.kind;
    return plain;
  }
  // What is an age file already is never read as a legacy one, checked or not.
  if (job.algorithm != nullptr && age::DetectAge(sample.head) != age::AgeKind::kNotAge) {
    Trial age_file;
    age_file.age_file = true;
    return age_file;
  }
  if (too_short && (!job.to_age || settings.accept_unverified)) return *too_short;
  if (job.algorithm != nullptr && !job.algorithm->IsBlockContainer() &&
      settings.accept_unverified) {
    return Trial{job.algorithm, 0, false, "accepted unverified", {}, {}, {}};
  }
  if (job.algorithm == nullptr) {
    Trial unknown;
    unknown.not_identified = NothingPassed(job, settings, first);
    unknown.described = Describe(first);
    return unknown;
  }
  if (job.algorithm->IsBlockContainer() && PasswordCount(settings) == 1) {
    // What the container's own check says, as decrypting it would.
    const std::unique_ptr<Cipher> cipher = job.algorithm->create();
    throw OwnError(
        "Incorrect size descriptor in " + std::string(cipher->CipherWord()) + " decryption",
        ErrorKind::kWrongKeyOrDamaged);
  }
  throw OwnError(NothingPassed(job, settings, first));
}

}  // namespace encdec
