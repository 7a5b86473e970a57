// ML-KEM-768 against every Wycheproof vector (tests/data/mlkem): key
// generation from seeds, encapsulation with fixed randomness (with keys
// that fail the modulus check), decapsulation (with ciphertexts and keys of
// the wrong length, keys whose hash does not match, and ciphertexts that take
// the implicit-rejection path).
#include "crypto/mlkem768.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/vectors.h"

namespace encdec::crypto::mlkem768 {
namespace {

using Json = nlohmann::json;

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

template <class Bytes>
std::vector<std::uint8_t> AsVector(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Every test of a Wycheproof file, with the number of vectors seen.
std::vector<Json> Tests(const std::string& file) {
  std::ifstream in(testing::TestData() / "mlkem" / file);
  const Json document = Json::parse(in);
  std::vector<Json> tests;
  for (const Json& group : document.at("testGroups")) {
    EXPECT_EQ(group.at("parameterSet"), "ML-KEM-768");
    for (const Json& test : group.at("tests")) tests.push_back(test);
  }
  EXPECT_EQ(tests.size(), document.at("numberOfTests").get<std::size_t>()) << file;
  return tests;
}

std::string Id(const Json& test) {
  return "tcId " + std::to_string(test.at("tcId").get<int>()) + " " +
         test.value("comment", std::string());
}

TEST(MlKem768Wycheproof, KeyGenerationFromSeed) {
  for (const Json& test : Tests("mlkem_768_keygen_seed_test.json")) {
    ASSERT_EQ(test.at("result"), "valid");
    KeyPair pair;
    ASSERT_TRUE(GenerateKeyPair(Hex(test.at("seed")), pair)) << Id(test);
    EXPECT_EQ(AsVector(pair.encapsulation_key), Hex(test.at("ek"))) << Id(test);
    EXPECT_EQ(AsVector(pair.decapsulation_key), Hex(test.at("dk"))) << Id(test);
  }
}

TEST(MlKem768Wycheproof, EncapsulationWithFixedRandomness) {
  int valid = 0;
  int invalid = 0;
  for (const Json& test : Tests("mlkem_768_encaps_test.json")) {
    const std::vector<std::uint8_t> key = Hex(test.at("ek"));
    const std::vector<std::uint8_t> m = Hex(test.at("m"));
    ASSERT_EQ(m.size(), kSeedSize);
    const auto result = Encapsulate(key, Seed(m.data(), kSeedSize));
    EXPECT_EQ(EncapsulationKeyIsValid(key), result.has_value()) << Id(test);
    if (test.at("result") == "valid") {
      ++valid;
      ASSERT_TRUE(result) << Id(test);
      EXPECT_EQ(AsVector(result->ciphertext), Hex(test.at("c"))) << Id(test);
      EXPECT_EQ(AsVector(result->shared_secret), Hex(test.at("K"))) << Id(test);
    } else {
      ++invalid;
      EXPECT_FALSE(result) << Id(test);
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

// Seed to key pair, then decapsulation: valid ciphertexts give K, others of
// the right length give the implicit-rejection K, wrong lengths fail.
TEST(MlKem768Wycheproof, KeyGenerationAndDecapsulation) {
  for (const Json& test : Tests("mlkem_768_test.json")) {
    KeyPair pair;
    const bool generated = GenerateKeyPair(Hex(test.at("seed")), pair);
    if (!generated) {
      EXPECT_EQ(test.at("result"), "invalid") << Id(test);
      continue;
    }
    EXPECT_EQ(AsVector(pair.encapsulation_key), Hex(test.at("ek"))) << Id(test);
    const auto secret = Decapsulate(pair.decapsulation_key, Hex(test.at("c")));
    if (test.at("result") == "valid") {
      ASSERT_TRUE(secret) << Id(test);
      EXPECT_EQ(AsVector(*secret), Hex(test.at("K"))) << Id(test);
    } else {
      EXPECT_FALSE(secret) << Id(test);
    }
  }
}

TEST(MlKem768Wycheproof, DecapsulationKeyAndCiphertextChecks) {
  for (const Json& test : Tests("mlkem_768_semi_expanded_decaps_test.json")) {
    const auto secret = Decapsulate(Hex(test.at("dk")), Hex(test.at("c")));
    if (test.at("result") == "valid") {
      ASSERT_TRUE(secret) << Id(test);
      EXPECT_EQ(AsVector(*secret), Hex(test.at("K"))) << Id(test);
    } else {
      EXPECT_FALSE(secret) << Id(test);
    }
  }
}

}  // namespace
}  // namespace encdec::crypto::mlkem768
