#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace encdec {

// What an age file shows without being decrypted (age-inspect): its
// version, the types of its recipient stanzas, whether it is armored, and
// how its size divides into header, armor, stream overhead and payload.
struct AgeFileFacts {
  std::string version;                    // "age-encryption.org/v1"
  std::vector<std::string> stanza_types;  // each type once, in the header's order
  // "yes" when every stanza is of a post-quantum kind (or a passphrase),
  // "no" when one is of a classic kind, "unknown" for plugins' stanzas.
  std::string post_quantum;
  bool armored = false;
  std::uint64_t header = 0;    // the header's bytes, its MAC line included
  std::uint64_t armor = 0;     // what the armor adds (0 for a binary file)
  std::uint64_t overhead = 0;  // the payload's nonce and every chunk's tag
  std::uint64_t payload = 0;   // the plaintext's bytes, if the file decrypts
  std::uint64_t Total() const { return header + armor + overhead + payload; }
};

// Reads an age file to its end. Throws Error saying why it is not a
// well-formed one (not age, a malformed header or armor, a cut payload).
AgeFileFacts InspectAgeFile(std::istream& in);

// How many bytes of a file's start StartsLikeAge needs (or all of a shorter one).
std::size_t AgeDetectionSize();
// Whether bytes begin an age file, binary or armored.
bool StartsLikeAge(std::string_view start);

// The stanza types of an age file's header, in order, each once, read from
// its start only; nullopt when the file cannot be read or is no well-formed
// age file.
std::optional<std::vector<std::string>> AgeStanzaTypesOfFile(const std::filesystem::path& file);

// The same from the first bytes of a stream; nullopt also when they do not
// hold the whole header.
std::optional<std::vector<std::string>> AgeStanzaTypesOfStart(std::string_view start);

}  // namespace encdec
