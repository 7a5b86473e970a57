#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ciphers/registry.h"
#include "contract/bytes.h"
#include "contract/cipher.h"
#include "identify/content_judge.h"
#include "secure/secret.h"
#include "text/password.h"

namespace encdec {

// How much of a file's start the probe reads: the stream ciphers' output is
// judged on it, and libmagic finds the types it trusts there.
inline constexpr std::size_t kProbeHeadSize = 4096;
// How much of its end: the last two stored blocks of a container.
inline constexpr std::size_t kProbeTailSize = 16;

// Reads bytes of the sampled file at an offset into a buffer, whole (it
// throws when the file is shorter).
using ReadFileAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;

// All the probe reads of a file: its length, its first kProbeHeadSize bytes
// and its last kProbeTailSize bytes (the whole file where it is shorter);
// and, for a file, a way to read more of it when the head cannot decide.
struct FileSample {
  std::uint64_t size = 0;
  Bytes head;
  Bytes tail;
  ReadFileAt read_at;
};

// (Files are read into a sample by io/file_sample.h.)

// Reads more of a stream cipher's decryption of the sampled file, for the
// content judge: from the file (sample.read_at) through a new cipher object
// of the algorithm keyed with key. None without read_at.
ReadLongerHead LongerDecryption(const Algorithm& algorithm, PasswordView key,
                                const FileSample& sample);

// The decryption of the whole file under the algorithm and key, as a sample
// (its length, head and tail), for a look at what it holds: read from the
// file through the algorithm's decrypting stream. Once the head is decrypted,
// read_on (when given) says whether to go on to the end. None for a file
// longer than kLongestDecryptedSample, without read_at, that does not
// decrypt, or where read_on says no.
inline constexpr std::uint64_t kLongestDecryptedSample = 64 << 20;
using ReadOn = std::function<bool(std::span<const std::uint8_t> head)>;
std::optional<FileSample> DecryptedSample(const Algorithm& algorithm, PasswordView key,
                                          const FileSample& sample, const ReadOn& read_on = {});

// The sample of bytes held in memory.
FileSample SampleOf(std::span<const std::uint8_t> bytes);

// Whether a file's first bytes are those of an age file.
using AgeCheck = std::function<bool(std::span<const std::uint8_t> head)>;

// An algorithm that fits a file, and what showed it: "block container", "text",
// a MIME type, or "too short to judge".
struct AlgorithmFit {
  std::string_view item;
  std::string evidence;
};

struct Identification {
  bool age = false;
  std::vector<AlgorithmFit> fits;  // in the window's order

  // Whether the file got exactly one answer: age, or a single algorithm
  // that its check or its content showed (not a text too short to judge).
  bool Certain() const {
    return age || (fits.size() == 1 && fits.front().evidence != kTooShortToJudge);
  }
};

// "age", "ITEM", "ITEM or ITEM ..." or "unknown".
std::string Describe(const Identification& identification);

// Tells which algorithms fit files under one password. A block format fits
// when its first and last stored blocks decrypt to a container of the file's
// length (a wrong key passes with chance below 2^-33.99, see ContainerFits);
// RC4 and Crypto API fit when the decryption of the head is recognised as text
// or a trusted type (random bytes pass with chance below 2^-39.8, see
// ContentJudge). When nothing fits that way, those of them whose decryption is
// text too short to judge are named so. Nothing is guessed: no fit gives
// "unknown".
//
// Every algorithm is keyed once, in the constructor; identifying a file then
// costs a few block decryptions and one or two looks at 4 KiB, whatever its
// size. Identify may be called from several threads.
class Identifier {
 public:
  // The empty password is "no password", as for the ciphers: each algorithm
  // keeps its initial key. The judge may be shared between identifiers.
  explicit Identifier(const PasswordForms& password, AgeCheck is_age = {},
                      std::shared_ptr<const ContentJudge> judge = {});
  ~Identifier();

  Identification Identify(const FileSample& sample) const;

  // The file's own bytes, judged as they are: what a file that is not
  // encrypted is (or random-looking, as encrypted data is).
  ContentVerdict JudgeAsItIs(const FileSample& sample) const;
  // Whether the bytes are a legacy file under this password: a block
  // container that fits, or a stream cipher's decryption that is recognised
  // (not one too short to judge). The algorithms that fit, or empty. With
  // content_shown, a container counts only when the start of its plaintext
  // is recognised content too: where nothing else shows the bytes right
  // (a wrong key's random bytes fit a container with chance 2^-34).
  std::string LegacyFileFits(const FileSample& sample, bool content_shown = false) const;
  // The judge it uses.
  const ContentJudge& Judge() const { return *judge_; }

 private:
  struct Keyed;

  // The stream cipher's decryption of the head, judged.
  ContentVerdict JudgeHead(const Keyed& algorithm, const FileSample& sample) const;

  std::vector<Keyed> algorithms_;
  SecretBytes password_;  // in the code page, for key streams past the head
  AgeCheck is_age_;
  std::shared_ptr<const ContentJudge> judge_;
};

}  // namespace encdec
