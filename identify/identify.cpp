/*
 * Keys every registered algorithm once and tells which of them fit a file's sample. Block formats
 * keep a keyed cipher whose container check runs on the sample's first and last 16 bytes. The
 * other algorithms keep only a key stream over kProbeHeadSize bytes, which is XORed with the head
 * and passed to the shared ContentJudge; when the judge needs more, LongerDecryption reads further
 * through a fresh cipher. LegacyFileFits filters Identify's answer further, and DecryptedSample
 * streams a whole file's decryption into a new sample.
 */
#include "identify/identify.h"

#include <algorithm>

#include "ciphers/registry.h"
#include "contract/cipher.h"
#include "error/error.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec {

FileSample SampleOf(std::span<const std::uint8_t> bytes) {
  // A file shorter than the head and tail sizes gives overlapping copies: a 10-byte file has the
  // same 10 bytes as both head and tail. read_at stays empty, so no longer reads are possible.
  const auto head = bytes.first(std::min(bytes.size(), kProbeHeadSize));
  const auto tail = bytes.last(std::min(bytes.size(), kProbeTailSize));
  return {bytes.size(), Bytes(head.begin(), head.end()), Bytes(tail.begin(), tail.end()), {}};
}

std::string Describe(const Identification& identification) {
  if (identification.age) return "age";
  if (identification.fits.empty()) return "unknown";
  std::string text;
  // Fits are joined in order, so fits "A" and "B" give "A or B".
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
  const Algorithm* algorithm;
  std::string_view item;
  // Null after construction for every algorithm without a container; Identify chooses its path by
  // this.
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
  // Kept in the code page for the fresh ciphers that LongerDecryption and LegacyFileFits key
  // later.
  password_ = password_bytes;
  for (const Algorithm& algorithm : Algorithms()) {
    Keyed keyed{&algorithm, algorithm.item, algorithm.create(), {}};
    if (keyed.cipher->HasContainer()) {
      // An empty password leaves the cipher with its initial key.
      if (!password.Empty()) keyed.cipher->Key(password_bytes);
    } else {
      Bytes zeros(kProbeHeadSize);
      // The zeros become the key stream, so they are wiped once copied.
      keyed.cipher->EncryptByte(zeros, password_bytes);
      keyed.key_stream.assign(zeros.begin(), zeros.end());
      SecureWipe(zeros.data(), zeros.size());
      // Dropping the cipher sends this algorithm down the key-stream path in Identify.
      keyed.cipher.reset();
    }
    algorithms_.push_back(std::move(keyed));
  }
}

Identifier::~Identifier() = default;

namespace {

bool IsContainerOf(const Cipher& cipher, const FileSample& sample) {
  // The tail must hold exactly 16 bytes, so only files of at least 16 bytes can fit a container.
  if (sample.size < 16 || sample.head.size() < 16 || sample.tail.size() != 16) return false;
  return cipher.FitsContainer(std::span(sample.head).first<16>(),
                              std::span(sample.tail).first<16>(), sample.size);
}

}  // namespace

ReadLongerHead LongerDecryption(const Algorithm& algorithm, PasswordView key,
                                const FileSample& sample) {
  if (!sample.read_at) return {};
  auto plain = std::make_shared<SecretBytes>();
  // algorithm and sample are captured by reference and must outlive the returned function. Each
  // call replaces the decryption held in plain.
  return [&algorithm, key, &sample, plain](std::size_t length) -> LongerHead {
    // A request past the file's end is clamped: with a size of 5000, a request for 8192 reads 5000
    // bytes and reports that the file does not go on.
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, sample.size));
    Bytes bytes(length);
    sample.read_at(0, bytes);
    algorithm.create()->DecryptByte(bytes, key);
    plain->assign(bytes.begin(), bytes.end());
    SecureWipe(bytes.data(), bytes.size());
    return {*plain, sample.size > length};
  };
}

std::optional<FileSample> DecryptedSample(const Algorithm& algorithm, PasswordView key,
                                          const FileSample& sample, const ReadOn& read_on) {
  if (!sample.read_at || sample.size > kLongestDecryptedSample) return std::nullopt;
  try {
    const std::unique_ptr<Cipher> cipher = algorithm.create();
    const std::unique_ptr<StreamTransform> stream = cipher->DecryptStream(sample.size, key);
    FileSample plain;
    SecretBytes tail;
    const ByteSink keep = [&](std::span<const std::uint8_t> piece) {
      // Only what the head still lacks goes into it: with 4000 head bytes and a 200-byte piece, 96
      // are added.
      const std::size_t to_head =
          std::min(piece.size(), kProbeHeadSize - std::min(kProbeHeadSize, plain.head.size()));
      plain.head.insert(plain.head.end(), piece.begin(), piece.begin() + to_head);
      tail.insert(tail.end(), piece.begin(), piece.end());
      // Only the last kProbeTailSize bytes of the plaintext are kept.
      if (tail.size() > kProbeTailSize) tail.erase(tail.begin(), tail.end() - kProbeTailSize);
      plain.size += piece.size();
    };
    SecretBytes piece(kProbeHeadSize);
    bool asked = !read_on;
    for (std::uint64_t at = 0; at < sample.size; at += piece.size()) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), sample.size - at));
      sample.read_at(at, std::span(piece).first(length));
      stream->Update(std::span(piece).first(length), keep);
      // read_on is asked once, as soon as the head is full; reads then grow to 64 KiB to reach the
      // end in fewer calls.
      if (!asked && plain.head.size() == kProbeHeadSize) {
        if (!read_on(plain.head)) return std::nullopt;
        asked = true;
        piece.resize(std::size_t{1} << 16);
      }
    }
    stream->Finish(keep);
    // A decryption shorter than the head is offered to read_on only after Finish.
    if (!asked && !read_on(plain.head)) return std::nullopt;
    plain.tail.assign(tail.begin(), tail.end());
    return plain;
  } catch (const std::exception&) {
    return std::nullopt;  // a container whose own check fails holds no file
  }
}

ContentVerdict Identifier::JudgeHead(const Keyed& algorithm, const FileSample& sample) const {
  SecretBytes plain(sample.head.begin(), sample.head.end());
  // The head is at most kProbeHeadSize bytes, the key stream's length, so every index is in range.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= algorithm.key_stream[i];
  return judge_->Judge(plain, sample.size > sample.head.size(),
                       LongerDecryption(*algorithm.algorithm, password_, sample));
}

ContentVerdict Identifier::JudgeAsItIs(const FileSample& sample) const {
  return judge_->Judge(sample.head, sample.size > sample.head.size());
}

Identification Identifier::Identify(const FileSample& sample) const {
  Identification result;
  // An age file ends the search before any legacy algorithm is tried.
  if (is_age_ && is_age_(sample.head)) {
    result.age = true;
    return result;
  }
  std::vector<std::string_view> too_short;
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
    if (verdict.recognition == Recognition::kTooShortToTell) too_short.push_back(algorithm.item);
  }
  // "Too short to judge" is reported only when no algorithm was recognised, so it never sits
  // beside a real fit.
  if (result.fits.empty()) {
    for (const std::string_view item : too_short) {
      result.fits.push_back({item, std::string(kTooShortToJudge)});
    }
  }
  return result;
}

namespace {

// The start of a block container's plaintext, from the container's head: the
// decrypting stream is fed the head alone and gives what it can.
SecretBytes ContainerPlainHead(Cipher& cipher, std::span<const std::uint8_t> head,
                               std::uint64_t total) {
  SecretBytes plain;
  try {
    // The stream is never finished: only the plaintext that the head alone yields is collected.
    const std::unique_ptr<StreamTransform> stream = cipher.DecryptStream(total);
    stream->Update(head, [&](std::span<const std::uint8_t> piece) {
      plain.insert(plain.end(), piece.begin(), piece.end());
    });
  } catch (const std::exception&) {
    plain.clear();  // no plaintext to show
  }
  return plain;
}

}  // namespace

std::string Identifier::LegacyFileFits(const FileSample& sample, bool content_shown) const {
  // Content recognised as it is (an empty file among it) is no legacy file,
  // whatever a stream cipher makes of it.
  if (JudgeAsItIs(sample).recognition == Recognition::kRecognised) return {};
  const Identification found = Identify(sample);
  if (found.age) return {};
  Identification trusted;
  for (const AlgorithmFit& fit : found.fits) {
    // Evidence that is too short or "empty" does not count as a legacy file.
    if (fit.evidence == kTooShortToJudge || fit.evidence == "empty") continue;
    if (content_shown && fit.evidence == "block container") {
      // fit.item came from algorithms_ in Identify, so the search finds it.
      const auto keyed = std::find_if(algorithms_.begin(), algorithms_.end(),
                                      [&](const Keyed& k) { return k.item == fit.item; });
      // A cipher object of its own: the keyed one is shared between threads.
      const std::unique_ptr<Cipher> cipher = keyed->algorithm->create();
      if (!password_.empty()) cipher->Key(password_);
      const SecretBytes plain = ContainerPlainHead(*cipher, sample.head, sample.size);
      if (judge_->Judge(plain, true).recognition != Recognition::kRecognised) continue;
    }
    trusted.fits.push_back(fit);
  }
  return trusted.fits.empty() ? std::string() : Describe(trusted);
}

}  // namespace encdec
