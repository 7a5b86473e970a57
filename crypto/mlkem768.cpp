#include "crypto/mlkem768.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/constant_time.h"
#include "crypto/sha3.h"

namespace encdec::crypto::mlkem768 {
namespace {

constexpr std::uint32_t kQ = 3329;
constexpr int kN = 256;
constexpr int kK = 3;
constexpr std::size_t kPolyBytes = 384;                // twelve bits a coefficient
constexpr std::size_t kVectorBytes = kK * kPolyBytes;  // 1152
constexpr std::size_t kCompressedUBytes = kK * 320;    // du = 10
constexpr std::size_t kHashOffset = kVectorBytes + kEncapsulationKeySize;
constexpr std::size_t kRejectionOffset = kHashOffset + 32;
constexpr std::uint32_t kInverseNttScale = 3303;  // 128^-1 mod q

// Coefficients are kept fully reduced, in [0, q).
using Poly = SecretArray<std::uint16_t, kN>;
using Vector = std::array<Poly, kK>;
using Matrix = std::array<Vector, kK>;  // public: made from the seed rho; Montgomery form

constexpr std::uint32_t PowerMod(std::uint32_t base, std::uint32_t exponent) {
  std::uint32_t result = 1;
  for (std::uint32_t i = 0; i < exponent; ++i) result = result * base % kQ;
  return result;
}

constexpr std::uint32_t BitReverse7(std::uint32_t i) {
  std::uint32_t reversed = 0;
  for (int bit = 0; bit < 7; ++bit) reversed |= ((i >> bit) & 1) << (6 - bit);
  return reversed;
}

// 17^BitRev7(i) for the transform, 17^(2 BitRev7(i) + 1) for the products.
constexpr std::array<std::uint16_t, 128> kZetas = [] {
  std::array<std::uint16_t, 128> zetas{};
  for (std::uint32_t i = 0; i < 128; ++i) zetas[i] = PowerMod(17, BitReverse7(i));
  return zetas;
}();
constexpr std::array<std::uint16_t, 128> kGammas = [] {
  std::array<std::uint16_t, 128> gammas{};
  for (std::uint32_t i = 0; i < 128; ++i) gammas[i] = PowerMod(17, 2 * BitReverse7(i) + 1);
  return gammas;
}();

// x mod q for x < 2q, without a branch.
inline std::uint16_t ReduceOnce(std::uint32_t x) {
  const std::uint32_t t = x - kQ;
  const std::uint32_t mask = 0u - (t >> 31);
  return static_cast<std::uint16_t>(t + (mask & kQ));
}

inline std::uint16_t Add(std::uint32_t a, std::uint32_t b) {
  return ReduceOnce(a + b);
}
inline std::uint16_t Subtract(std::uint32_t a, std::uint32_t b) {
  return ReduceOnce(a + kQ - b);
}

// round(2^d x / q) mod 2^d as floor((2^(d+1) x + q) / 2q), the division
// done as a multiplication so that it takes the same time for every x.
constexpr std::uint64_t kCompressShift = 40;
constexpr std::uint64_t kCompressFactor =
    ((std::uint64_t{1} << kCompressShift) + 2 * kQ - 1) / (2 * kQ);

constexpr std::uint16_t Compress(std::uint32_t x, int d) {
  const std::uint64_t numerator = (std::uint64_t{x} << (d + 1)) + kQ;
  return static_cast<std::uint16_t>(((numerator * kCompressFactor) >> kCompressShift) &
                                    ((1u << d) - 1));
}

constexpr bool CompressIsExact(int d) {
  for (std::uint32_t x = 0; x < kQ; ++x) {
    const std::uint32_t exact = (((x << (d + 1)) + kQ) / (2 * kQ)) % (1u << d);
    if (Compress(x, d) != exact) return false;
  }
  return true;
}
static_assert(CompressIsExact(1) && CompressIsExact(4) && CompressIsExact(10));

constexpr std::uint16_t Decompress(std::uint32_t y, int d) {
  return static_cast<std::uint16_t>((y * kQ + (1u << (d - 1))) >> d);
}

// The transforms and products work on signed 16-bit values with Montgomery
// multiplication (R = 2^16) and reduce lazily, as the reference code of the
// standard does; each function still takes and gives coefficients in [0, q).
constexpr std::int32_t kQSigned = kQ;
constexpr std::int16_t kQInverse = -3327;  // q^-1 mod 2^16
constexpr std::uint32_t kR = (std::uint32_t{1} << 16) % kQ;

// a * R^-1 mod q, in (-q, q), for |a| < q * 2^15.
inline std::int16_t MontgomeryReduce(std::int32_t a) {
  const auto t = static_cast<std::int16_t>(static_cast<std::int16_t>(a) * kQInverse);
  return static_cast<std::int16_t>((a - std::int32_t{t} * kQSigned) >> 16);
}

inline std::int16_t MontgomeryMultiply(std::int32_t a, std::int32_t b) {
  return MontgomeryReduce(a * b);
}

// The representative of a mod q in [-(q-1)/2, (q-1)/2].
inline std::int16_t BarrettReduce(std::int32_t a) {
  constexpr std::int32_t kFactor = ((1 << 26) + kQSigned / 2) / kQSigned;
  const std::int32_t quotient = (kFactor * a + (1 << 25)) >> 26;
  return static_cast<std::int16_t>(a - quotient * kQSigned);
}

// a in (-q, q) to [0, q), without a branch.
inline std::uint16_t Normalize(std::int16_t a) {
  return static_cast<std::uint16_t>(a + ((a >> 15) & kQSigned));
}

// c * R mod q, for the multiplier tables.
constexpr std::int16_t ToMontgomeryConstant(std::uint32_t c) {
  const std::uint32_t m = c * kR % kQ;
  return static_cast<std::int16_t>(m > kQ / 2 ? static_cast<std::int32_t>(m) - kQSigned : m);
}

constexpr std::array<std::int16_t, 128> kZetasR = [] {
  std::array<std::int16_t, 128> zetas{};
  for (std::size_t i = 0; i < 128; ++i) zetas[i] = ToMontgomeryConstant(kZetas[i]);
  return zetas;
}();
constexpr std::array<std::int16_t, 128> kGammasR = [] {
  std::array<std::int16_t, 128> gammas{};
  for (std::size_t i = 0; i < 128; ++i) gammas[i] = ToMontgomeryConstant(kGammas[i]);
  return gammas;
}();
constexpr std::int16_t kInverseNttScaleR = ToMontgomeryConstant(kInverseNttScale);
constexpr std::int16_t kRSquared = ToMontgomeryConstant(kR);

std::int16_t* Signed(Poly& f) {
  return reinterpret_cast<std::int16_t*>(f.data());
}
const std::int16_t* Signed(const Poly& f) {
  return reinterpret_cast<const std::int16_t*>(f.data());
}

// Algorithm 9. Each layer adds less than q to a coefficient: below 8q at the end.
void Ntt(Poly& f) {
  std::int16_t* r = Signed(f);
  int k = 1;
  for (int length = 128; length >= 2; length /= 2) {
    for (int start = 0; start < kN; start += 2 * length) {
      const std::int16_t zeta = kZetasR[k++];
      for (int j = start; j < start + length; ++j) {
        const std::int16_t t = MontgomeryMultiply(zeta, r[j + length]);
        r[j + length] = static_cast<std::int16_t>(r[j] - t);
        r[j] = static_cast<std::int16_t>(r[j] + t);
      }
    }
  }
  for (int i = 0; i < kN; ++i) f[i] = Normalize(BarrettReduce(r[i]));
}

// Algorithm 10, the scaling by 128^-1 folded into the last multiplication.
// A sum at most doubles its bound per layer; reducing the sums of the third and
// sixth layers keeps every value below 8q, inside 16 bits.
void InverseNtt(Poly& f) {
  std::int16_t* r = Signed(f);
  int k = 127;
  for (int length = 2; length <= 128; length *= 2) {
    const bool reduce = length == 8 || length == 64;
    for (int start = 0; start < kN; start += 2 * length) {
      const std::int16_t zeta = kZetasR[k--];
      for (int j = start; j < start + length; ++j) {
        const std::int16_t t = r[j];
        const std::int32_t sum = t + r[j + length];
        r[j] = reduce ? BarrettReduce(sum) : static_cast<std::int16_t>(sum);
        r[j + length] = MontgomeryMultiply(zeta, r[j + length] - t);
      }
    }
  }
  for (int i = 0; i < kN; ++i) f[i] = Normalize(MontgomeryMultiply(r[i], kInverseNttScaleR));
}

// f * R: the form MultiplyAdd wants its first factor in.
void ToMontgomery(Poly& f) {
  for (std::uint16_t& c : f) c = Normalize(MontgomeryMultiply(c, kRSquared));
}

// sum += a[0] * b[0] + a[1] * b[1] + a[2] * b[2] in the transform domain
// (Algorithms 11 and 12), with the a in Montgomery form (a * R), so that each
// product comes out exact; the three products are reduced together.
void MultiplyAdd(const std::array<const Poly*, kK>& a, const Vector& b, Poly& sum) {
  for (int i = 0; i < 128; ++i) {
    std::int32_t c0 = sum[2 * i];
    std::int32_t c1 = sum[2 * i + 1];
    for (int j = 0; j < kK; ++j) {
      const std::int16_t* x = Signed(*a[j]);
      const std::int16_t* y = Signed(b[j]);
      const std::int16_t a0 = x[2 * i], a1 = x[2 * i + 1], b0 = y[2 * i], b1 = y[2 * i + 1];
      c0 +=
          MontgomeryMultiply(MontgomeryMultiply(a1, b1), kGammasR[i]) + MontgomeryMultiply(a0, b0);
      c1 += MontgomeryMultiply(a0, b1) + MontgomeryMultiply(a1, b0);
    }
    // Below q + 3 * 2q: inside the range of the reduction.
    sum[2 * i] = Normalize(BarrettReduce(c0));
    sum[2 * i + 1] = Normalize(BarrettReduce(c1));
  }
}

std::array<const Poly*, kK> Row(const Matrix& a, int i) {
  return {&a[i][0], &a[i][1], &a[i][2]};
}
std::array<const Poly*, kK> Column(const Matrix& a, int j) {
  return {&a[0][j], &a[1][j], &a[2][j]};
}
std::array<const Poly*, kK> All(const Vector& v) {
  return {&v[0], &v[1], &v[2]};
}

void AddTo(Poly& f, const Poly& g) {
  for (int i = 0; i < kN; ++i) f[i] = Add(f[i], g[i]);
}

// ByteEncode_d: d bits a coefficient, least significant first.
template <int d>
void Encode(const Poly& f, std::uint8_t* out) {
  std::uint32_t bits = 0;
  int count = 0;
  for (int i = 0; i < kN; ++i) {
    bits |= std::uint32_t{f[i]} << count;
    for (count += d; count >= 8; count -= 8) {
      *out++ = static_cast<std::uint8_t>(bits);
      bits >>= 8;
    }
  }
}

// ByteDecode_d without the reduction modulo q of d = 12.
template <int d>
void Decode(const std::uint8_t* in, Poly& f) {
  std::uint32_t bits = 0;
  int count = 0;
  for (int i = 0; i < kN; ++i) {
    for (; count < d; count += 8) bits |= std::uint32_t{*in++} << count;
    f[i] = static_cast<std::uint16_t>(bits & ((1u << d) - 1));
    bits >>= d;
    count -= d;
  }
}

// ByteDecode_12, each coefficient reduced modulo q.
void DecodeReduced(const std::uint8_t* in, Poly& f) {
  Decode<12>(in, f);
  for (std::uint16_t& coefficient : f) coefficient = ReduceOnce(coefficient);
}

template <int d>
void CompressEncode(Poly& f, std::uint8_t* out) {
  for (std::uint16_t& coefficient : f) coefficient = Compress(coefficient, d);
  Encode<d>(f, out);
}

template <int d>
void DecodeDecompress(const std::uint8_t* in, Poly& f) {
  Decode<d>(in, f);
  for (std::uint16_t& coefficient : f) coefficient = Decompress(coefficient, d);
}

// Algorithm 7 on an XOF output long enough for 99% of seeds (three SHAKE128
// blocks give 336 candidates for 256 coefficients); a longer one is drawn
// for the seed that needs it. The matrix is public: the retry tells nothing.
// Fills f from the stream; false when the stream runs out first.
bool TakeBelowQ(std::span<const std::uint8_t> stream, Poly& f) {
  int count = 0;
  for (std::size_t at = 0; at + 3 <= stream.size() && count < kN; at += 3) {
    const std::uint32_t d1 = stream[at] | (std::uint32_t{stream[at + 1]} & 0x0f) << 8;
    const std::uint32_t d2 = stream[at + 1] >> 4 | std::uint32_t{stream[at + 2]} << 4;
    if (d1 < kQ) f[count++] = static_cast<std::uint16_t>(d1);
    if (d2 < kQ && count < kN) f[count++] = static_cast<std::uint16_t>(d2);
  }
  return count == kN;
}

void SampleNtt(std::span<const std::uint8_t, 32> rho, std::uint8_t j, std::uint8_t i, Poly& f) {
  const std::uint8_t indices[2] = {j, i};
  std::array<std::uint8_t, 3 * 168> stream;
  Shake128({rho, indices}, stream);
  if (TakeBelowQ(stream, f)) return;
  for (std::size_t blocks = 6;; blocks *= 2) {
    std::vector<std::uint8_t> longer(blocks * 168);
    Shake128({rho, indices}, longer);
    if (TakeBelowQ(longer, f)) return;
  }
}

// A[i][j] = SampleNTT(rho || j || i).
void GenerateMatrix(std::span<const std::uint8_t, 32> rho, Matrix& a) {
  for (int i = 0; i < kK; ++i) {
    for (int j = 0; j < kK; ++j) {
      SampleNtt(rho, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(i), a[i][j]);
      ToMontgomery(a[i][j]);
    }
  }
}

// SamplePolyCBD_2(PRF_2(seed, nonce)) (Algorithm 8 with eta = 2).
void SampleNoise(std::span<const std::uint8_t, 32> seed, std::uint8_t nonce, Poly& f) {
  SecretArray<std::uint8_t, 128> bytes;
  const std::uint8_t nonce_bytes[1] = {nonce};
  Shake256({seed, nonce_bytes}, bytes);
  for (int word = 0; word < 32; ++word) {
    std::uint32_t t = 0;
    for (int b = 0; b < 4; ++b) t |= std::uint32_t{bytes[4 * word + b]} << (8 * b);
    const std::uint32_t sums = (t & 0x55555555) + ((t >> 1) & 0x55555555);
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t x = (sums >> (4 * k)) & 3;
      const std::uint32_t y = (sums >> (4 * k + 2)) & 3;
      f[8 * word + k] = Subtract(x, y);
    }
  }
}

// The public half of a key pair as K-PKE uses it.
struct PublicPart {
  Vector t;  // in Montgomery form, as is the matrix
  std::array<std::uint8_t, 32> rho;
  Matrix a;
};

// Whether every coefficient of t is below q (the modulus check); those that
// are not are reduced.
bool LoadPublicPart(const std::uint8_t* key, PublicPart& out) {
  bool canonical = true;
  for (int i = 0; i < kK; ++i) {
    Decode<12>(key + i * kPolyBytes, out.t[i]);
    for (std::uint16_t& c : out.t[i]) {
      canonical = canonical && c < kQ;
      c = ReduceOnce(c);
    }
    ToMontgomery(out.t[i]);
  }
  std::copy_n(key + kVectorBytes, 32, out.rho.begin());
  GenerateMatrix(out.rho, out.a);
  return canonical;
}

// K-PKE.Encrypt (Algorithm 14).
void Encrypt(const PublicPart& key, std::span<const std::uint8_t, 32> message,
             std::span<const std::uint8_t, 32> randomness, std::uint8_t* out) {
  Vector y;
  Vector u;
  for (int i = 0; i < kK; ++i) {
    SampleNoise(randomness, static_cast<std::uint8_t>(i), y[i]);
    Ntt(y[i]);
  }
  for (int i = 0; i < kK; ++i) {
    u[i].fill(0);
    MultiplyAdd(Column(key.a, i), y, u[i]);
    InverseNtt(u[i]);
    Poly error;
    SampleNoise(randomness, static_cast<std::uint8_t>(kK + i), error);
    AddTo(u[i], error);
    CompressEncode<10>(u[i], out + i * 320);
  }
  Poly v{};
  MultiplyAdd(All(key.t), y, v);
  InverseNtt(v);
  Poly error;
  SampleNoise(randomness, 2 * kK, error);
  AddTo(v, error);
  Poly mu;
  Decode<1>(message.data(), mu);
  for (std::uint16_t& coefficient : mu) coefficient = Decompress(coefficient, 1);
  AddTo(v, mu);
  CompressEncode<4>(v, out + kCompressedUBytes);
}

// K-PKE.Decrypt (Algorithm 15), with s already decoded.
void Decrypt(const Vector& s, const std::uint8_t* ciphertext, std::span<std::uint8_t, 32> message) {
  Vector u;
  for (int i = 0; i < kK; ++i) {
    DecodeDecompress<10>(ciphertext + i * 320, u[i]);
    Ntt(u[i]);
  }
  Poly product{};
  MultiplyAdd(All(s), u, product);
  InverseNtt(product);
  Poly w;
  DecodeDecompress<4>(ciphertext + kCompressedUBytes, w);
  for (int i = 0; i < kN; ++i) w[i] = Subtract(w[i], product[i]);
  CompressEncode<1>(w, message.data());
}

void H(std::span<const std::uint8_t> input, std::span<std::uint8_t, 32> out) {
  Sha3_256({input}, out);
}

}  // namespace

void GenerateKeyPair(Seed d, Seed z, KeyPair& out) {
  // (rho, sigma) = G(d || k)
  SecretArray<std::uint8_t, 64> rho_sigma;
  const std::uint8_t k[1] = {kK};
  Sha3_512({d, k}, rho_sigma);
  const std::span<const std::uint8_t, 32> rho(rho_sigma.data(), 32);
  const std::span<const std::uint8_t, 32> sigma(rho_sigma.data() + 32, 32);
  Declassify(rho.data(), rho.size());
  Matrix a;
  GenerateMatrix(rho, a);
  Vector s;
  for (int i = 0; i < kK; ++i) {
    SampleNoise(sigma, static_cast<std::uint8_t>(i), s[i]);
    Ntt(s[i]);
  }
  for (int i = 0; i < kK; ++i) {
    Poly t;
    SampleNoise(sigma, static_cast<std::uint8_t>(kK + i), t);
    Ntt(t);
    MultiplyAdd(Row(a, i), s, t);
    Encode<12>(t, out.encapsulation_key.data() + i * kPolyBytes);
    Encode<12>(s[i], out.decapsulation_key.data() + i * kPolyBytes);
  }
  std::copy(rho.begin(), rho.end(), out.encapsulation_key.begin() + kVectorBytes);
  Declassify(out.encapsulation_key.data(), out.encapsulation_key.size());
  std::uint8_t* dk = out.decapsulation_key.data();
  std::copy(out.encapsulation_key.begin(), out.encapsulation_key.end(), dk + kVectorBytes);
  H(out.encapsulation_key, std::span<std::uint8_t, 32>(dk + kHashOffset, 32));
  std::copy(z.begin(), z.end(), dk + kRejectionOffset);
}

bool GenerateKeyPair(std::span<const std::uint8_t> seed, KeyPair& out) {
  if (seed.size() != 2 * kSeedSize) return false;
  GenerateKeyPair(Seed(seed.data(), kSeedSize), Seed(seed.data() + kSeedSize, kSeedSize), out);
  return true;
}

bool EncapsulationKeyIsValid(std::span<const std::uint8_t> key) {
  if (key.size() != kEncapsulationKeySize) return false;
  for (int i = 0; i < kK; ++i) {
    Poly t;
    Decode<12>(key.data() + i * kPolyBytes, t);
    if (std::any_of(t.begin(), t.end(), [](std::uint16_t c) { return c >= kQ; })) return false;
  }
  return true;
}

std::optional<Encapsulation> Encapsulate(std::span<const std::uint8_t> key, Seed m) {
  PublicPart public_part;
  if (key.size() != kEncapsulationKeySize || !LoadPublicPart(key.data(), public_part)) {
    return std::nullopt;
  }
  // (K, r) = G(m || H(ek))
  std::array<std::uint8_t, 32> key_hash;
  H(key, key_hash);
  SecretArray<std::uint8_t, 64> key_and_randomness;
  Sha3_512({m, key_hash}, key_and_randomness);
  Encapsulation result;
  std::copy_n(key_and_randomness.begin(), 32, result.shared_secret.begin());
  Encrypt(public_part, m, std::span<const std::uint8_t, 32>(key_and_randomness.data() + 32, 32),
          result.ciphertext.data());
  return result;
}

std::optional<SharedSecret> Decapsulate(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> ciphertext) {
  if (ciphertext.size() != kCiphertextSize) return std::nullopt;
  const std::optional<Decapsulator> decapsulator = Decapsulator::Load(key);
  if (!decapsulator) return std::nullopt;
  return decapsulator->Decapsulate(ciphertext.first<kCiphertextSize>());
}

struct Decapsulator::State {
  Vector s;  // in Montgomery form
  PublicPart public_part;
  std::array<std::uint8_t, 32> key_hash;
  SecretArray<std::uint8_t, 32> z;
};

Decapsulator::Decapsulator(std::unique_ptr<const State> state) : state_(std::move(state)) {}
Decapsulator::Decapsulator(Decapsulator&&) noexcept = default;
Decapsulator& Decapsulator::operator=(Decapsulator&&) noexcept = default;
Decapsulator::~Decapsulator() = default;

std::optional<Decapsulator> Decapsulator::Load(std::span<const std::uint8_t> key) {
  if (key.size() != kDecapsulationKeySize) return std::nullopt;
  const std::span<const std::uint8_t> public_key = key.subspan(kVectorBytes, kEncapsulationKeySize);
  auto state = std::make_unique<State>();
  H(public_key, state->key_hash);
  if (!std::equal(state->key_hash.begin(), state->key_hash.end(), key.begin() + kHashOffset)) {
    return std::nullopt;
  }
  for (int i = 0; i < kK; ++i) {
    DecodeReduced(key.data() + i * kPolyBytes, state->s[i]);
    ToMontgomery(state->s[i]);
  }
  LoadPublicPart(public_key.data(), state->public_part);
  std::copy_n(key.begin() + kRejectionOffset, 32, state->z.begin());
  return Decapsulator(std::move(state));
}

SharedSecret Decapsulator::Decapsulate(
    std::span<const std::uint8_t, kCiphertextSize> ciphertext) const {
  SecretArray<std::uint8_t, 32> message;
  Decrypt(state_->s, ciphertext.data(), message);
  SecretArray<std::uint8_t, 64> key_and_randomness;
  Sha3_512({message, state_->key_hash}, key_and_randomness);
  SharedSecret rejection_key;
  Shake256({state_->z, ciphertext}, rejection_key);
  SecretArray<std::uint8_t, kCiphertextSize> reencrypted;
  Encrypt(state_->public_part, message,
          std::span<const std::uint8_t, 32>(key_and_randomness.data() + 32, 32),
          reencrypted.data());
  const std::uint8_t same = EqualMask(ciphertext, reencrypted);
  SharedSecret result;
  for (std::size_t i = 0; i < kSharedSecretSize; ++i) {
    result[i] = static_cast<std::uint8_t>((key_and_randomness[i] & same) |
                                          (rejection_key[i] & ValueBarrier<std::uint8_t>(~same)));
  }
  return result;
}

}  // namespace encdec::crypto::mlkem768
