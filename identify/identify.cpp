#include "identify/identify.h"

#include <algorithm>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "error/error.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec {

FileSample SampleOf(std::span<const std::uint8_t> bytes) {
  const auto head = bytes.first(std::min(bytes.size(), kProbeHeadSize));
  const auto tail = bytes.last(std::min(bytes.size(), kProbeTailSize));
  return {bytes.size(), Bytes(head.begin(), head.end()), Bytes(tail.begin(), tail.end())};
}

std::string Describe(const Identification& identification) {
  if (identification.age) return "age";
  if (identification.fits.empty()) return "unknown";
  std::string text;
  for (const AlgorithmFit& fit : identification.fits) {
    if (!text.empty()) text += " or ";
    text += fit.item;
  }
  return text;
}

// An algorithm keyed with the password: the cipher object itself for a block
// format; for RC4 and Crypto API (no object kept), the key stream over a
// head's length, which is the encryption of zeros (their decryption of a
// prefix is the prefix of their decryption).
struct Identifier::Keyed {
  std::string_view item;
  std::unique_ptr<Cipher> cipher;
  SecretBytes key_stream;
};

Identifier::Identifier(const PasswordForms& password, AgeCheck is_age,
                       std::shared_ptr<const ContentJudge> judge)
    : is_age_(std::move(is_age)),
      judge_(judge ? std::move(judge) : std::make_shared<const ContentJudge>()) {
  // A password the code page cannot carry keys no legacy algorithm (their
  // files cannot have been written under it): only age can be told then.
  if (!password.FitsCodePage()) return;
  const SecretBytes& password_bytes = password.CodePage();
  for (const Algorithm& algorithm : Algorithms()) {
    Keyed keyed{algorithm.item, algorithm.create(), {}};
    if (keyed.cipher->HasContainer()) {
      if (!password.Empty()) keyed.cipher->Key(password_bytes);
    } else {
      Bytes zeros(kProbeHeadSize);
      keyed.cipher->EncryptByte(zeros, password_bytes);
      keyed.key_stream.assign(zeros.begin(), zeros.end());
      SecureWipe(zeros.data(), zeros.size());
      keyed.cipher.reset();
    }
    algorithms_.push_back(std::move(keyed));
  }
}

Identifier::~Identifier() = default;

namespace {

bool IsContainerOf(const Cipher& cipher, const FileSample& sample) {
  if (sample.size < 16 || sample.head.size() < 16 || sample.tail.size() != 16) return false;
  return cipher.FitsContainer(std::span(sample.head).first<16>(),
                              std::span(sample.tail).first<16>(), sample.size);
}

}  // namespace

ContentVerdict Identifier::JudgeHead(const Keyed& algorithm, const FileSample& sample) const {
  SecretBytes plain(sample.head.begin(), sample.head.end());
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= algorithm.key_stream[i];
  return judge_->Judge(plain, sample.size > sample.head.size());
}

ContentVerdict Identifier::JudgeAsItIs(const FileSample& sample) const {
  return judge_->Judge(sample.head, sample.size > sample.head.size());
}

Identification Identifier::Identify(const FileSample& sample) const {
  Identification result;
  if (is_age_ && is_age_(sample.head)) {
    result.age = true;
    return result;
  }
  bool too_short_to_tell = false;
  for (const Keyed& algorithm : algorithms_) {
    if (algorithm.cipher) {
      if (IsContainerOf(*algorithm.cipher, sample)) {
        result.fits.push_back({algorithm.item, "block container"});
      }
      continue;
    }
    ContentVerdict verdict = JudgeHead(algorithm, sample);
    if (verdict.recognition == Recognition::kRecognised) {
      result.fits.push_back({algorithm.item, std::move(verdict.type)});
    }
    too_short_to_tell |= verdict.recognition == Recognition::kTooShortToTell;
  }
  if (result.fits.empty() && too_short_to_tell) {
    for (const Keyed& algorithm : algorithms_) {
      if (!algorithm.cipher) result.fits.push_back({algorithm.item, "too short to tell"});
    }
  }
  return result;
}

}  // namespace encdec
