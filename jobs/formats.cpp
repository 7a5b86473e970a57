#include "jobs/formats.h"

#include <array>

#include "ciphers/naming.h"
#include "formats/age/age.h"
#include "formats/age/age_cipher.h"
#include "io/file_sample.h"

namespace encdec {
namespace {

// age's item in the list, which holds Algorithm records. Its stored form
// plays no part: an age job goes to the age codec before any legacy rule
// could ask (IsAge).
constexpr Algorithm kAge{"age", StoredForm::kStream, false, 0, &age::MakeAgeCipher};

const std::array<Algorithm, 8>& AllFormats() {
  static const std::array<Algorithm, 8> formats = [] {
    std::array<Algorithm, 8> all{};
    const auto legacy = Algorithms();
    std::copy(legacy.begin(), legacy.end(), all.begin());
    all[7] = kAge;
    return all;
  }();
  return formats;
}

}  // namespace

std::span<const Algorithm> Formats() {
  return AllFormats();
}

const Algorithm& AgeFormat() {
  return AllFormats()[7];
}

bool IsAge(const Algorithm& format) {
  return &format == &AgeFormat();
}

std::string FileNamePattern(const Algorithm& format) {
  std::string pattern = IsAge(format) ? "*" : "*.*";
  pattern += IsAge(format) ? kAgeEnding : kEncryptedEnding;
  return pattern;
}

const Algorithm* MatchFormat(std::string_view typed) {
  if (const Algorithm* legacy = MatchAlgorithm(typed)) return legacy;
  return ComparableItem(typed) == "age" ? &AgeFormat() : nullptr;
}

const Algorithm* FormatFromName(const std::filesystem::path& file) {
  if (HasAgeEnding(file)) return &AgeFormat();
  return AlgorithmFromName(file);
}

std::string FormatList() {
  return AlgorithmList() + ", age";
}

std::unique_ptr<Identifier> MakeFormatIdentifier(const PasswordForms& password,
                                                 std::shared_ptr<const ContentJudge> judge) {
  const AgeCheck is_age = [](std::span<const std::uint8_t> head) {
    return age::DetectAge(head) != age::AgeKind::kNotAge;
  };
  return std::make_unique<Identifier>(password, is_age, std::move(judge));
}

Identification IdentifyFormat(const std::filesystem::path& file, const PasswordForms& password) {
  return IdentifyFile(*MakeFormatIdentifier(password), file);
}

const Algorithm* FormatOfFile(const std::filesystem::path& file) {
  const Algorithm* named = FormatFromName(file);
  if (named == nullptr || IsAge(*named)) return named;
  try {
    if (age::DetectAge(ReadFileSample(file).head) != age::AgeKind::kNotAge) return &AgeFormat();
  } catch (const std::exception&) {
    // Not a file that can be read: the job says why when it runs.
  }
  return named;
}

}  // namespace encdec
