#include "jobs/trial.h"

#include <optional>

#include "ciphers/registry.h"
#include "error/error.h"
#include "formats/age/age.h"
#include "identify/file_structure.h"
#include "io/file_sample.h"
#include "jobs/formats.h"
#include "jobs/password_probes.h"
#include "secure/secret.h"
#include "text/shown_name.h"

namespace encdec {
namespace {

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
    const bool too_short = !first.fits.empty() && first.fits.front().evidence == kTooShortToJudge;
    const std::string what = first.fits.empty()
                                 ? std::string(several ? "no algorithm fits it under any password"
                                                       : "no algorithm fits it under this password")
                             : too_short ? "it could be " + Describe(first) + ", but the text is " +
                                               std::string(kTooShortToJudge)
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

std::string TooShortToJudge() {
  return std::string(kTooShortToJudge) +
         ": the result is text, but too short to show whether the password is right; nothing "
         "was written (--accept-unverified converts it, marked not verified)";
}

// The legacy algorithm the first member of an archive's head is named for
// ("BlowFish, by the name x.docBlowFish.ENCRYPTED inside"); empty when none.
std::string LegacyMemberNamed(std::span<const std::uint8_t> head) {
  const std::string name = FirstArchiveMemberName(head);
  if (name.empty()) return {};
  const Algorithm* named = FormatFromName(std::filesystem::path(name).filename());
  if (named == nullptr || IsAge(*named)) return {};
  return std::string(named->item) + ", by the name " + ShownName(name) + " inside";
}

// The algorithms the plaintext of the file under the trial's algorithm and
// password is a legacy file of, under any of the passwords, or an archive
// whose first member's name says it holds one; empty when none (or the file
// is too long to look inside). A plaintext whose head is recognised content
// is not decrypted further.
std::string LegacyInside(const Trial& trial, const FileSample& sample, const JobSettings& settings,
                         bool head_judged) {
  // Where the outer layer passed on its own, a container fitting is enough to
  // say so; where it did not, the inner file's content must show too.
  if (trial.algorithm == nullptr || IsAge(*trial.algorithm)) return {};
  const std::unique_ptr<Cipher> cipher = trial.algorithm->create();
  const std::shared_ptr<const Identifier> first_probe = IdentifierAt(settings, 0);
  const ContentJudge& judge = first_probe->Judge();
  std::string named;
  const ReadOn look_at_head = [&](std::span<const std::uint8_t> head) {
    named = LegacyMemberNamed(head);
    return named.empty() && judge.Judge(head, true).recognition != Recognition::kRecognised;
  };
  const std::optional<FileSample> plain =
      DecryptedSample(*trial.algorithm, PasswordAt(settings, trial.password).For(*cipher), sample,
                      head_judged ? look_at_head : ReadOn());
  if (!named.empty()) return named;
  if (!plain) return {};
  for (std::size_t i = 0; i < PasswordCount(settings); ++i) {
    std::string inside = IdentifierAt(settings, i)->LegacyFileFits(*plain, !head_judged);
    if (!inside.empty()) return inside;
  }
  return {};
}

// A stream cipher's result that looks random but is itself a legacy file:
// the first password and stream algorithm under which it is.
std::optional<Trial> StreamHoldingLegacyFile(const Job& job, const FileSample& sample,
                                             const JobSettings& settings) {
  for (std::size_t i = 0; i < PasswordCount(settings); ++i) {
    for (const Algorithm& algorithm : Algorithms()) {
      if (algorithm.IsBlockContainer() || (job.algorithm && job.algorithm != &algorithm)) continue;
      Trial trial{&algorithm, i, true, {}, {}, {}, {}, {}};
      trial.still_encrypted = LegacyInside(trial, sample, settings, false);
      if (!trial.still_encrypted.empty()) {
        trial.evidence = "still encrypted inside";
        return trial;
      }
    }
  }
  return std::nullopt;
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
                         const FileSample& sample, const ContentJudge& judge, std::string& evidence,
                         double& chance) {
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
  ContentVerdict verdict =
      judge.Judge(head, sample.size > sample.head.size(), LongerDecryption(algorithm, key, sample));
  SecureWipe(head.data(), head.size());
  chance = verdict.chance;
  evidence = verdict.recognition == Recognition::kTooShortToTell ? std::string(kTooShortToJudge)
                                                                 : verdict.type;
  return verdict.recognition;
}

}  // namespace

namespace {

// The trial that passed, with a look inside its plaintext.
Trial Passed(Trial trial, const FileSample& sample, const JobSettings& settings) {
  trial.still_encrypted = LegacyInside(trial, sample, settings, true);
  return trial;
}

}  // namespace

Trial TryPasswords(const Job& job, const JobSettings& settings) {
  const FileSample sample = ReadFileSample(job.source, job.walked_from);
  const std::shared_ptr<const Identifier> first_probe = IdentifierAt(settings, 0);
  const Identifier& probe = *first_probe;
  std::optional<Trial> too_short;
  double too_short_chance = 1.0;  // random bytes pass its text rule with this chance
  Identification first;
  for (std::size_t i = 0; i < PasswordCount(settings); ++i) {
    if (job.algorithm != nullptr) {
      std::string evidence;
      double chance = 1.0;
      const Recognition found = TryAlgorithm(*job.algorithm, PasswordAt(settings, i), sample,
                                             probe.Judge(), evidence, chance);
      if (found == Recognition::kRecognised) {
        return Passed({job.algorithm, i, true, evidence, {}, {}, {}, {}}, sample, settings);
      }
      // Of several passwords whose results are too short to judge, the one
      // whose text the strictest rule passes is the likeliest.
      if (found == Recognition::kTooShortToTell && (!too_short || chance < too_short_chance)) {
        too_short = Trial{job.algorithm, i, false, evidence, {}, {}, {}, {}};
        too_short_chance = chance;
      }
      continue;
    }
    Identification found = IdentifierAt(settings, i)->Identify(sample);
    if (found.age) return {&AgeFormat(), i, true, "age", {}, {}, {}, {}};
    const bool judged = !found.fits.empty() && found.fits.front().evidence != kTooShortToJudge;
    if (found.Certain() && judged) {
      return Passed({FindAlgorithm(found.fits.front().item),
                     i,
                     true,
                     found.fits.front().evidence,
                     {},
                     {},
                     {},
                     {}},
                    sample, settings);
    }
    if (found.fits.size() == 1 && !too_short) {
      too_short = Trial{FindAlgorithm(found.fits.front().item),
                        i,
                        false,
                        std::string(kTooShortToJudge),
                        {},
                        {},
                        {},
                        {}};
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
  if (job.algorithm == nullptr || !job.algorithm->IsBlockContainer()) {
    if (std::optional<Trial> inside = StreamHoldingLegacyFile(job, sample, settings))
      return *inside;
  }
  // A name that says nothing leaves only the content to go by: a short text
  // is taken for one stream cipher's only when unverified results are
  // accepted, and the file itself does not read as text.
  const bool take_short =
      job.algorithm != nullptr
          ? !job.to_age || settings.accept_unverified
          : settings.accept_unverified && as_it_is.recognition == Recognition::kRandomLooking;
  if (too_short && take_short) return *too_short;
  if (job.algorithm != nullptr && !job.algorithm->IsBlockContainer() &&
      settings.accept_unverified) {
    return Trial{job.algorithm, 0, false, "accepted unverified", {}, {}, {}, {}};
  }
  if (too_short && job.algorithm != nullptr) throw OwnError(TooShortToJudge());
  if (job.algorithm == nullptr) {
    Trial unknown;
    unknown.not_identified = NothingPassed(job, settings, first);
    unknown.described = Describe(first);
    if (!first.fits.empty() && first.fits.front().evidence == kTooShortToJudge) {
      unknown.described += " (" + std::string(kTooShortToJudge) + ")";
    }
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
