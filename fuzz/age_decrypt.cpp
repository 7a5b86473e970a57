// age decryption of any bytes, binary or armored, fed in pieces: it either
// fails with an Error or succeeds, and then gives the same plaintext as when
// the same bytes come whole.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "error/error.h"
#include "formats/age/age.h"
#include "fuzz/age_keys.h"

namespace {

using namespace encdec;

std::vector<age::IdentityPtr> Identities() {
  const std::string_view passphrase = fuzz::kAgePassphrase;
  return {std::make_shared<age::X25519Identity>(age::X25519Identity::Parse(fuzz::kAgeIdentity)),
          std::make_shared<age::ScryptIdentity>(SecretBytes(passphrase.begin(), passphrase.end()),
                                                fuzz::kAgeMaxWorkFactor)};
}

// The plaintext, or nothing when decryption failed. piece_seed 0 feeds the
// input whole.
std::optional<Bytes> Decrypt(std::span<const std::uint8_t> stored, std::uint8_t piece_seed) {
  Bytes plain;
  const ByteSink sink = [&](std::span<const std::uint8_t> bytes) {
    plain.insert(plain.end(), bytes.begin(), bytes.end());
  };
  try {
    age::Decryptor decryptor(Identities());
    for (std::size_t at = 0, k = 1; at < stored.size(); ++k) {
      const std::size_t step = piece_seed == 0 ? stored.size() : 1 + (piece_seed + k * k) % 97;
      const std::size_t piece = std::min(stored.size() - at, step);
      decryptor.Update(stored.subspan(at, piece), sink);
      at += piece;
    }
    decryptor.Finish(sink);
  } catch (const Error&) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace

// The first byte sets the piece sizes; the rest is the age file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> stored(data + 1, size - 1);
  const std::optional<Bytes> pieces = Decrypt(stored, static_cast<std::uint8_t>(data[0] | 1));
  const std::optional<Bytes> whole = Decrypt(stored, 0);
  if (pieces != whole) {
    std::fprintf(stderr, "age decryption in pieces differs from decryption of the whole\n");
    std::abort();
  }
  return 0;
}
