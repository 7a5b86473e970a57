#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/cipher.h"
#include "contract/stream.h"
#include "formats/age/age.h"
#include "text/password.h"

namespace encdec {

// What turns a job's input into its output: a legacy cipher in one direction,
// the age format, or a legacy decryption feeding an age encryption.
class Codec {
 public:
  virtual ~Codec() = default;
  // Whether the stream must be told the input's exact length at the start.
  virtual bool NeedsInputSize() const = 0;
  // A stream over input of size bytes (kUnknownSize where that is allowed).
  virtual std::unique_ptr<StreamTransform> Open(std::uint64_t size) = 0;
};

// A cipher object in one direction; its key rule applies when the stream is
// opened (an empty password keeps the key it has). The password's forms are
// the caller's, and outlive the codec.
std::unique_ptr<Codec> CipherCodec(Cipher& cipher, Direction direction,
                                   const PasswordForms& password);

// What age jobs encrypt to and decrypt with.
struct AgeSettings {
  // Recipients to encrypt to: X25519 keys, or one passphrase alone.
  std::vector<age::RecipientPtr> recipients;
  age::Armor armor = age::Armor::kBinary;
  // Identities to decrypt with: X25519 keys and, for files made with a
  // passphrase, the passphrase.
  std::vector<age::IdentityPtr> identities;
};

// age in one direction.
std::unique_ptr<Codec> AgeCodec(const AgeSettings& settings, Direction direction);

// A legacy decryption whose output is encrypted to age as it comes, in one
// stream: the plaintext exists only in memory, a piece at a time.
// plaintext_tap, when given, sees each piece of plaintext on its way.
std::unique_ptr<Codec> ConversionCodec(
    Cipher& cipher, const PasswordForms& password, const AgeSettings& settings,
    std::function<void(std::span<const std::uint8_t>)> plaintext_tap = {});

}  // namespace encdec
