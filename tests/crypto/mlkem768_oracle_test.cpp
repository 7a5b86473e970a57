// ML-KEM-768 against noble's, an independent implementation run under Node
// (tests/oracles, installed by scripts/setup.sh), on hundreds of random seeds:
// key generation, encapsulation and implicit rejection.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/mlkem768.h"
#include "testing/node_oracle.h"
#include "testing/process.h"
#include "testing/samples.h"

namespace encdec::crypto {
namespace {

namespace fs = std::filesystem;
using testing::AskOracle;
using testing::Words;
constexpr auto Hex = &testing::LowerHex;
using Bytes = std::vector<std::uint8_t>;

// Copies the ciphertext so that one bit can be flipped without changing the valid encapsulation.
std::vector<std::uint8_t> Vec(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(MlKem768Oracle, AgreesWithNobleOnRandomSeeds) {
  constexpr int kCases = 300;
  // The seed is fresh each run and is printed on failure, so a failing run can be replayed by
  // fixing it.
  const unsigned master = std::random_device()();
  SCOPED_TRACE("master seed " + std::to_string(master));
  std::mt19937 rng(master);
  struct Case {
    Bytes seed, m, tampered;
    mlkem768::KeyPair pair;
    mlkem768::Encapsulation encapsulation;
  };
  // All cases are built first so the whole batch of requests goes to the oracle in one AskOracle
  // call.
  std::vector<Case> cases(kCases);
  std::vector<std::string> requests;
  for (Case& c : cases) {
    // 64 bytes of seed for key generation and a 32-byte message for encapsulation, matching the
    // sizes the two calls take.
    c.seed = testing::RandomBytes(rng, 64);
    c.m = testing::RandomBytes(rng, 32);
    ASSERT_TRUE(mlkem768::GenerateKeyPair(c.seed, c.pair));
    c.encapsulation =
        *mlkem768::Encapsulate(c.pair.encapsulation_key, mlkem768::Seed(c.m.data(), 32));
    c.tampered = Vec(c.encapsulation.ciphertext);
    // Flips one random bit at a random byte, so the ciphertext keeps its length and takes the
    // implicit-rejection path instead of failing.
    c.tampered[rng() % c.tampered.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // Each case adds exactly three requests in this order, so answers 3i, 3i+1 and 3i+2 belong to
    // case i.
    requests.push_back("mlkem-keygen " + Hex(c.seed));
    requests.push_back("mlkem-encaps " + Hex(c.pair.encapsulation_key) + " " + Hex(c.m));
    requests.push_back("mlkem-decaps " + Hex(c.pair.decapsulation_key) + " " + Hex(c.tampered));
  }
  const std::vector<std::string> answers = AskOracle(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (int i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    // The answers are expected to hold two words for keygen (ek, dk), two for encaps (ciphertext,
    // secret) and one for decaps; the asserts below check these counts before any index is used.
    const auto keys = Words(answers[3 * i]);
    const auto encapsulation = Words(answers[3 * i + 1]);
    const auto rejection = Words(answers[3 * i + 2]);
    ASSERT_EQ(keys.size(), 2u) << answers[3 * i];
    ASSERT_EQ(encapsulation.size(), 2u) << answers[3 * i + 1];
    ASSERT_EQ(rejection.size(), 1u) << answers[3 * i + 2];
    EXPECT_EQ(Hex(c.pair.encapsulation_key), keys[0]) << "case " << i;
    EXPECT_EQ(Hex(c.pair.decapsulation_key), keys[1]) << "case " << i;
    EXPECT_EQ(Hex(c.encapsulation.ciphertext), encapsulation[0]) << "case " << i;
    EXPECT_EQ(Hex(c.encapsulation.shared_secret), encapsulation[1]) << "case " << i;
    // Our decapsulation of the valid ciphertext gives the shared secret; of
    // the tampered one, noble's implicit-rejection secret, which differs.
    const auto valid = mlkem768::Decapsulate(c.pair.decapsulation_key, c.encapsulation.ciphertext);
    ASSERT_TRUE(valid);
    EXPECT_EQ(Hex(*valid), encapsulation[1]) << "case " << i;
    const auto rejected = mlkem768::Decapsulate(c.pair.decapsulation_key, c.tampered);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(Hex(*rejected), rejection[0]) << "case " << i;
    // The rejection secret must not equal the real one, or tampering would go unnoticed.
    EXPECT_NE(Hex(*rejected), encapsulation[1]) << "case " << i;
  }
}

}  // namespace
}  // namespace encdec::crypto
