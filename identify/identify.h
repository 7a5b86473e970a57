#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/bytes.h"
#include "identify/content_judge.h"
#include "text/password.h"

namespace encdec {

// How much of a file's start the probe reads: the stream ciphers' output is
// judged on it, and libmagic finds the types it trusts there.
inline constexpr std::size_t kProbeHeadSize = 4096;
// How much of its end: the last two stored blocks of a container.
inline constexpr std::size_t kProbeTailSize = 16;

// All the probe reads of a file: its length, its first kProbeHeadSize bytes
// and its last kProbeTailSize bytes (the whole file where it is shorter).
struct FileSample {
  std::uint64_t size = 0;
  Bytes head;
  Bytes tail;
};

// (Files are read into a sample by io/file_sample.h.)

// The sample of bytes held in memory.
FileSample SampleOf(std::span<const std::uint8_t> bytes);

// Whether a file's first bytes are those of an age file.
using AgeCheck = std::function<bool(std::span<const std::uint8_t> head)>;

// An algorithm that fits a file, and what showed it: "block container", "text",
// a MIME type, or "too short to tell".
struct AlgorithmFit {
  std::string_view item;
  std::string evidence;
};

struct Identification {
  bool age = false;
  std::vector<AlgorithmFit> fits;  // in the window's order

  // Whether the file got exactly one answer: age, or a single algorithm.
  bool Certain() const { return age || fits.size() == 1; }
};

// "age", "ITEM", "ITEM or ITEM ..." or "unknown".
std::string Describe(const Identification& identification);

// Tells which algorithms fit files under one password. A block format fits
// when its first and last stored blocks decrypt to a container of the file's
// length (a wrong key passes with chance below 2^-33.99, see ContainerFits);
// RC4 and Crypto API fit when the decryption of the head is recognised as text
// or a trusted type (random bytes pass with chance below 2^-39.9, see
// ContentJudge). When nothing fits that way but one of these decryptions is
// text too short to judge, both are named, as the file's content cannot tell
// them apart. Nothing is guessed: no fit gives "unknown".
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
  // The judge it uses.
  const ContentJudge& Judge() const { return *judge_; }

 private:
  struct Keyed;

  // The stream cipher's decryption of the head, judged.
  ContentVerdict JudgeHead(const Keyed& algorithm, const FileSample& sample) const;

  std::vector<Keyed> algorithms_;
  AgeCheck is_age_;
  std::shared_ptr<const ContentJudge> judge_;
};

}  // namespace encdec
