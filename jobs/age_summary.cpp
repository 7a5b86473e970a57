/*
 * Reads an age file and reports its facts: the version, the stanza types, whether it is armored
 * and whether it resists a quantum computer, and, after a full read, its sizes. Inspect buffers
 * the first bytes until it can tell binary, armored or not age. It then sends everything through
 * the armor decoder, when the file is armored, and into BinaryCounter, which counts binary bytes
 * and feeds the header parser until the header is complete. The two stanza-type functions read
 * only as far as the header and return no value instead of throwing.
 */
#include "jobs/age_summary.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/armor.h"
#include "formats/age/format/header.h"
#include "formats/age/format/payload.h"

namespace encdec {
namespace {

// Stanza types known to resist a quantum computer; a passphrase's scrypt
// is symmetric, which it does not break.
bool PostQuantumType(const std::string& type) {
  return type == "mlkem768x25519" || type == "mlkem768p256tag" || type == "scrypt";
}

bool ClassicType(const std::string& type) {
  return type == "X25519" || type == "ssh-ed25519" || type == "ssh-rsa" || type == "p256tag" ||
         type == "piv-p256";
}

// Counts the binary bytes of the file and parses its header from them.
class BinaryCounter {
 public:
  void Take(std::span<const std::uint8_t> bytes) {
    // size_ counts every binary byte, while header_ adds up what Consume returns until the header
    // is complete.
    size_ += bytes.size();
    if (!parser_.Complete()) header_ += parser_.Consume(bytes);
  }
  std::uint64_t Size() const { return size_; }
  std::uint64_t HeaderSize() const { return header_; }
  age::HeaderParser& Parser() { return parser_; }

 private:
  std::uint64_t size_ = 0;
  std::uint64_t header_ = 0;
  age::HeaderParser parser_;
};

void SetPostQuantum(AgeFileFacts& facts) {
  bool classic = false, unknown = false;
  for (const std::string& type : facts.stanza_types) {
    classic |= ClassicType(type);
    unknown |= !ClassicType(type) && !PostQuantumType(type);
  }
  // Any classic type gives "no"; failing that, any unknown type gives "unknown". So
  // {"mlkem768x25519", "X25519"} gives "no" and {"scrypt", "other"} gives "unknown".
  facts.post_quantum = classic ? "no" : unknown ? "unknown" : "yes";
}

// header_only: stops reading once the header is parsed (the sizes past it
// are then not known).
AgeFileFacts Inspect(std::istream& in, bool header_only) {
  std::array<char, 64 << 10> buffer;
  std::vector<std::uint8_t> start;
  std::uint64_t total = 0;
  BinaryCounter counter;
  std::optional<age::ArmorReader> armor;
  const ByteSink take = [&counter](std::span<const std::uint8_t> bytes) { counter.Take(bytes); };
  bool decided = false;
  const auto feed = [&](std::span<const std::uint8_t> bytes) {
    if (armor) {
      armor->Update(bytes, take);
    } else {
      counter.Take(bytes);
    }
  };
  // A short last read fails the stream but still leaves gcount bytes, which are handled before the
  // loop ends.
  while ((!header_only || !counter.Parser().Complete()) &&
         (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                              static_cast<std::size_t>(in.gcount()));
    total += bytes.size();
    if (decided) {
      feed(bytes);
      continue;
    }
    start.insert(start.end(), bytes.begin(), bytes.end());
    // Nothing is fed until kDetectSize bytes are in, so the kind is judged once, on the file's
    // start.
    if (start.size() < age::kDetectSize) continue;
    decided = true;
    const age::AgeKind kind = age::DetectAge(start);
    if (kind == age::AgeKind::kNotAge) throw OwnError("This is not an age file.");
    if (kind == age::AgeKind::kArmored) armor.emplace();
    feed(start);
  }
  // Input shorter than kDetectSize is judged on whatever there is.
  if (!decided) {
    const age::AgeKind kind = age::DetectAge(start);
    if (kind == age::AgeKind::kNotAge) throw OwnError("This is not an age file.");
    if (kind == age::AgeKind::kArmored) armor.emplace();
    feed(start);
  }
  // The armor is finished only after a full read, since header_only stops partway.
  if (armor && !header_only) armor->Finish(take);
  if (!counter.Parser().Complete()) throw OwnError("The age header is cut short.");
  AgeFileFacts facts;
  // The version is the version line without its final character.
  facts.version = std::string(age::kVersionLine.substr(0, age::kVersionLine.size() - 1));
  // Each type is listed once, in the order it was first seen.
  for (const age::Stanza& stanza : counter.Parser().Result().stanzas) {
    if (std::find(facts.stanza_types.begin(), facts.stanza_types.end(), stanza.type) ==
        facts.stanza_types.end()) {
      facts.stanza_types.push_back(stanza.type);
    }
  }
  SetPostQuantum(facts);
  facts.armored = armor.has_value();
  if (header_only) return facts;
  facts.header = counter.HeaderSize();
  // Bytes read minus binary bytes gives what the armor encoding added.
  facts.armor = total - counter.Size();
  const std::uint64_t rest = counter.Size() - counter.HeaderSize();
  if (rest < age::kPayloadNonceSize + age::kTagSize) {
    throw OwnError("The age payload is cut short: it is smaller than its nonce and one chunk.");
  }
  const std::uint64_t sealed = rest - age::kPayloadNonceSize;
  // The number of sealed chunks is rounded up and is never less than one.
  const std::uint64_t chunks =
      std::max<std::uint64_t>(1, (sealed + age::kSealedChunkSize - 1) / age::kSealedChunkSize);
  // The last chunk holds at least its tag (and, after full ones, a byte).
  if (sealed <= (chunks - 1) * age::kSealedChunkSize + age::kTagSize && chunks > 1) {
    // With S = kSealedChunkSize and T = kTagSize, sealed = S + T gives 2 chunks, the second
    // holding only its tag, and lands here; S + T + 1 leaves one byte in that chunk and passes.
    throw OwnError("The age payload ends in a chunk with nothing in it: it is damaged.");
  }
  // The overhead is the nonce plus one tag per chunk; what remains of rest is the plaintext's
  // size.
  facts.overhead = age::kPayloadNonceSize + chunks * age::kTagSize;
  facts.payload = rest - facts.overhead;
  return facts;
}

}  // namespace

std::size_t AgeDetectionSize() {
  return age::kDetectSize;
}

bool StartsLikeAge(std::string_view start) {
  return age::DetectAge({reinterpret_cast<const std::uint8_t*>(start.data()), start.size()}) !=
         age::AgeKind::kNotAge;
}

AgeFileFacts InspectAgeFile(std::istream& in) {
  return Inspect(in, false);
}

std::optional<std::vector<std::string>> AgeStanzaTypesOfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    // A file that cannot be opened, a file that is not age, and a cut-short header all give
    // nullopt.
    return Inspect(in, true).stanza_types;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> AgeStanzaTypesOfStart(std::string_view start) {
  // Only the header needs to be in start; the payload may be missing.
  std::istringstream in{std::string(start)};
  try {
    return Inspect(in, true).stanza_types;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace encdec
