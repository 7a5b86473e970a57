#include "formats/age/sha3.h"

#include <openssl/evp.h>

#include <memory>

#include "cipher/error.h"

namespace encdec::age {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }  // cleanses the state
};

// Fetched once: fetching by name on every call would cost more than hashing.
const EVP_MD* Fetch(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) throw OwnError(std::string("OpenSSL lacks ") + name);
  return md;
}

const EVP_MD* Sha3_256Md() {
  static const EVP_MD* md = Fetch("SHA3-256");
  return md;
}
const EVP_MD* Sha3_512Md() {
  static const EVP_MD* md = Fetch("SHA3-512");
  return md;
}
const EVP_MD* Shake128Md() {
  static const EVP_MD* md = Fetch("SHAKE128");
  return md;
}
const EVP_MD* Shake256Md() {
  static const EVP_MD* md = Fetch("SHAKE256");
  return md;
}

void Hash(const EVP_MD* md, ByteStrings input, std::span<std::uint8_t> out, bool xof) {
  const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (std::span<const std::uint8_t> part : input) {
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  }
  unsigned int size = 0;
  ok = ok && (xof ? EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()) == 1
                  : EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1 && size == out.size());
  if (!ok) throw OwnError("OpenSSL failed to compute a SHA-3 hash");
}

}  // namespace

void Sha3_256(ByteStrings input, std::span<std::uint8_t, 32> out) {
  Hash(Sha3_256Md(), input, out, false);
}

void Sha3_512(ByteStrings input, std::span<std::uint8_t, 64> out) {
  Hash(Sha3_512Md(), input, out, false);
}

void Shake128(ByteStrings input, std::span<std::uint8_t> out) {
  Hash(Shake128Md(), input, out, true);
}

void Shake256(ByteStrings input, std::span<std::uint8_t> out) {
  Hash(Shake256Md(), input, out, true);
}

}  // namespace encdec::age
