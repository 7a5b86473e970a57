#pragma once

// The file key every recipient stanza wraps, and the one place where the age
// format takes the names of the primitives it is built on (crypto/).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/primitives.h"
#include "secure/secret.h"

namespace encdec::crypto::hpke {}
namespace encdec::crypto::mlkem768 {}
namespace encdec::crypto::mlkem768p256 {}
namespace encdec::crypto::p256 {}
namespace encdec::crypto::xwing {}

namespace encdec::age {

inline constexpr std::size_t kFileKeySize = crypto::kSecret16Size;
using FileKey = crypto::Secret16;

using crypto::ChaChaPoly;
using crypto::EqualInConstantTime;
using crypto::HkdfSha256;
using crypto::HmacSha256;
using crypto::kAeadNonceSize;
using crypto::Key;
using crypto::kKeySize;
using crypto::kScryptMemoryBudget;
using crypto::kTagSize;
using crypto::Mac;
using crypto::PublicKey;
using crypto::RandomBytes;
using crypto::Scrypt;
using crypto::ScryptMemory;
using crypto::X25519PublicKey;
using crypto::X25519SharedSecret;

namespace hpke = crypto::hpke;
namespace mlkem768 = crypto::mlkem768;
namespace mlkem768p256 = crypto::mlkem768p256;
namespace p256 = crypto::p256;
namespace xwing = crypto::xwing;

// The file key wrapped under a key with the all-zero nonce, as every native
// stanza body holds it.
std::array<std::uint8_t, kFileKeySize + kTagSize> WrapFileKey(
    std::span<const std::uint8_t, kKeySize> key, const FileKey& file_key);
std::optional<FileKey> UnwrapFileKey(std::span<const std::uint8_t, kKeySize> key,
                                     std::span<const std::uint8_t> body);

}  // namespace encdec::age
