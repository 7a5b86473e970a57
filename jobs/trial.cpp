#include "jobs/trial.h"

#include "cipher/error.h"
#include "io/file_sample.h"
#include "jobs/formats.h"

namespace encdec {
namespace {

constexpr std::string_view kTooShort = "too short to tell";

const Identifier& IdentifierAt(const JobSettings& settings, std::size_t i) {
  const Identifier* identifier =
      settings.identifiers.empty() ? settings.identifier : settings.identifiers.at(i);
  if (identifier == nullptr) throw OwnError("no identifier was made for the passwords");
  return *identifier;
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
  return "cannot tell whether the password is right: the result looks random; nothing was "
         "written (--accept-unverified reads it anyway)";
}

}  // namespace

std::size_t PasswordCount(const JobSettings& settings) {
  return settings.passwords.empty() ? 1 : settings.passwords.size();
}

std::u16string_view PasswordAt(const JobSettings& settings, std::size_t i) {
  return settings.passwords.empty() ? settings.password : settings.passwords.at(i);
}

Trial TryPasswords(const Job& job, const JobSettings& settings) {
  const FileSample sample = ReadFileSample(job.source);
  std::optional<Trial> too_short;
  Identification first;
  for (std::size_t i = 0; i < PasswordCount(settings); ++i) {
    Identification found = IdentifierAt(settings, i).Identify(sample);
    if (found.age) return {&AgeFormat(), i, true, "age", {}, {}, {}};
    if (job.algorithm == nullptr && found.Certain()) {
      return {
          FindAlgorithm(found.fits.front().item), i, true, found.fits.front().evidence, {}, {}, {}};
    }
    for (const AlgorithmFit& fit : found.fits) {
      if (job.algorithm == nullptr || fit.item != job.algorithm->item) continue;
      if (fit.evidence != kTooShort) return {job.algorithm, i, true, fit.evidence, {}, {}, {}};
      if (!too_short)
        too_short = Trial{job.algorithm, i, false, std::string(kTooShort), {}, {}, {}};
    }
    if (i == 0) first = std::move(found);
  }
  const ContentVerdict as_it_is = IdentifierAt(settings, 0).JudgeAsItIs(sample);
  if (as_it_is.recognition == Recognition::kRecognised) {
    Trial plain;
    plain.not_encrypted = as_it_is.kind;
    return plain;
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
  throw OwnError(NothingPassed(job, settings, first));
}

}  // namespace encdec
