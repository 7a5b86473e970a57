// Post-quantum age from any bytes. The first byte chooses what the rest is:
//   0: a key's text, parsed as a recipient, an identity and key files; a
//      recipient that parses wraps a file key into a stanza of its shape;
//   1: an age file, decrypted with a hybrid identity whole and in pieces
//      (the same result, or the same failure, both ways);
//   2: an ML-KEM-768 ciphertext and encapsulation key: decapsulation gives a
//      secret for every ciphertext of the right length, encapsulation works
//      exactly for the keys that pass the modulus check.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/mlkem768.h"
#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "formats/age/key_files.h"
#include "formats/age/recipients/pq_keys.h"
#include "fuzz/age_keys.h"

namespace {

using namespace encdec;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

template <class F>
bool Succeeds(F&& action) {
  try {
    action();
    return true;
  } catch (const Error&) {
    return false;
  }
}

void Keys(std::string_view text) {
  std::unique_ptr<age::Recipient> recipient;
  if (Succeeds([&] { recipient = age::ParseRecipient(text); })) {
    const std::vector<age::Stanza> stanzas = recipient->Wrap(age::FileKey{});
    Check(stanzas.size() == 1 && stanzas[0].body.size() == 32, "a stanza of the wrong shape");
  }
  Succeeds([&] { age::ParseIdentity(text); });
  Succeeds([&] { age::ParseIdentityFile(text, "fuzz"); });
  Succeeds([&] { age::ParseRecipientsFile(text, "fuzz"); });
}

const std::shared_ptr<const age::HybridIdentity>& Identity() {
  static const auto identity = std::make_shared<const age::HybridIdentity>(
      age::HybridIdentity::Parse(fuzz::kAgeHybridIdentity));
  return identity;
}

std::optional<Bytes> Decrypt(std::span<const std::uint8_t> stored, std::size_t piece) {
  Bytes plain;
  const ByteSink sink = [&](std::span<const std::uint8_t> bytes) {
    plain.insert(plain.end(), bytes.begin(), bytes.end());
  };
  try {
    age::Decryptor decryptor({Identity()});
    for (std::size_t at = 0; at < stored.size(); at += piece) {
      decryptor.Update(stored.subspan(at, std::min(piece, stored.size() - at)), sink);
    }
    decryptor.Finish(sink);
  } catch (const Error&) {
    return std::nullopt;
  }
  return plain;
}

void MlKem(std::span<const std::uint8_t> input) {
  static const crypto::mlkem768::KeyPair pair = [] {
    crypto::mlkem768::KeyPair made;
    const std::array<std::uint8_t, 32> d{1}, z{2};
    crypto::mlkem768::GenerateKeyPair(d, z, made);
    return made;
  }();
  const auto secret = crypto::mlkem768::Decapsulate(pair.decapsulation_key, input);
  Check(secret.has_value() == (input.size() == crypto::mlkem768::kCiphertextSize),
        "decapsulation refused a ciphertext of the right length, or took one of another");
  const std::array<std::uint8_t, 32> m{3};
  const auto encapsulation = crypto::mlkem768::Encapsulate(input, m);
  Check(encapsulation.has_value() == crypto::mlkem768::EncapsulationKeyIsValid(input),
        "encapsulation disagrees with the key check");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Keys({reinterpret_cast<const char*>(rest.data()), rest.size()});
      break;
    case 1:
      Check(Decrypt(rest, rest.size() + 1) == Decrypt(rest, 1 + data[0] % 61),
            "hybrid decryption in pieces differs from decryption of the whole");
      break;
    default:
      MlKem(rest);
      break;
  }
  return 0;
}
