#include "crypto/sha3.h"

#include <openssl/evp.h>

#include <memory>

#include "error/error.h"

namespace encdec::crypto {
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

// One context per algorithm and thread, kept initialised between uses: making
// and freeing a context costs more than hashing the short inputs ML-KEM has.
// Initialising it again right after each use also clears the state it held.
class Context {
 public:
  explicit Context(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_.get(), md_, nullptr) != 1) Fail();
  }

  void Hash(ByteStrings input, std::span<std::uint8_t> out, bool xof) {
    bool ok = true;
    for (std::span<const std::uint8_t> part : input) {
      ok = ok && EVP_DigestUpdate(ctx_.get(), part.data(), part.size()) == 1;
    }
    unsigned int size = 0;
    ok = ok && (xof ? EVP_DigestFinalXOF(ctx_.get(), out.data(), out.size()) == 1
                    : EVP_DigestFinal_ex(ctx_.get(), out.data(), &size) == 1 && size == out.size());
    ok = EVP_DigestInit_ex(ctx_.get(), md_, nullptr) == 1 && ok;
    if (!ok) Fail();
  }

 private:
  [[noreturn]] static void Fail() { throw OwnError("OpenSSL failed to compute a SHA-3 hash"); }
  const EVP_MD* md_;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx_;
};

}  // namespace

void Sha3_256(ByteStrings input, std::span<std::uint8_t, 32> out) {
  thread_local Context context(Sha3_256Md());
  context.Hash(input, out, false);
}

void Sha3_512(ByteStrings input, std::span<std::uint8_t, 64> out) {
  thread_local Context context(Sha3_512Md());
  context.Hash(input, out, false);
}

void Shake128(ByteStrings input, std::span<std::uint8_t> out) {
  thread_local Context context(Shake128Md());
  context.Hash(input, out, true);
}

void Shake256(ByteStrings input, std::span<std::uint8_t> out) {
  thread_local Context context(Shake256Md());
  context.Hash(input, out, true);
}

}  // namespace encdec::crypto
