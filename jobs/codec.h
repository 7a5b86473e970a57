#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cipher/cipher.h"
#include "cipher/stream.h"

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
// opened (an empty password keeps the key it has).
std::unique_ptr<Codec> CipherCodec(Cipher& cipher, Direction direction,
                                   std::u16string_view password);

}  // namespace encdec
