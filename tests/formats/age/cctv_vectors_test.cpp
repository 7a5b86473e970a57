// Every CCTV age vector (tests/data/age/cctv) through the decryption path, as
// data: a success vector must decrypt to its payload hash; every failure
// vector must fail, with what was released before the failure matching the
// payload hash when the vector gives one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/key_files.h"
#include "testing/age_vectors.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::AgeVector;
using testing::AgeVectorNames;
using testing::ReadAgeVector;
using testing::RunStream;
using testing::Sha256Hex;

// The words a failure's message must have for the kinds of failure that have
// a message of their own.
std::string ExpectedWording(const std::string& expect) {
  if (expect == "no match") {
    return "No identity matched|Incorrect passphrase|not with a passphrase|encrypted with a "
           "passphrase";
  }
  if (expect == "HMAC failure") return "MAC does not match";
  if (expect == "armor failure") return "armor";
  return "";
}

bool MatchesAny(const std::string& message, const std::string& alternatives) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = alternatives.find('|', start);
    if (message.find(alternatives.substr(start, bar - start)) != std::string::npos) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

// Whole, and in pieces that cut lines, chunks and tags at odd places.
class CctvVector : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {};

TEST_P(CctvVector, DecryptsAsExpected) {
  const auto& [name, piece] = GetParam();
  const AgeVector vector = ReadAgeVector(name);
  std::vector<IdentityPtr> identities;
  for (const std::string& text : vector.All("identity")) {
    identities.push_back(ParseIdentity(text));
  }
  for (const std::string& text : vector.All("passphrase")) {
    identities.push_back(std::make_shared<ScryptIdentity>(testing::ToSecret(text)));
  }
  if (identities.empty()) {  // a vector that fails before any key is used
    identities.push_back(std::make_shared<X25519Identity>(X25519Identity::Generate()));
  }

  Decryptor decryptor(identities);
  const std::string expect = vector.Field("expect");
  Bytes released;
  if (expect == "success") {
    const Bytes plain = RunStream(decryptor, vector.file, piece, &released);
    EXPECT_EQ(Sha256Hex(plain), vector.Field("payload"));
    return;
  }
  try {
    RunStream(decryptor, vector.file, piece, &released);
    FAIL() << "expected " << expect << ": " << vector.Field("comment");
  } catch (const Error& error) {
    const std::string wording = ExpectedWording(expect);
    if (!wording.empty()) {
      EXPECT_TRUE(MatchesAny(error.Message(), wording)) << error.Message();
    }
    if (!vector.Field("payload").empty()) {
      EXPECT_EQ(Sha256Hex(released), vector.Field("payload"));
    } else {
      EXPECT_TRUE(released.empty()) << "released plaintext before failing: " << error.Message();
    }
  }
}

std::string VectorTestName(const ::testing::TestParamInfo<CctvVector::ParamType>& info) {
  const auto& [name, piece] = info.param;
  return name + (piece == 0 ? "_whole" : "_pieces" + std::to_string(piece));
}

INSTANTIATE_TEST_SUITE_P(Cctv, CctvVector,
                         ::testing::Combine(::testing::ValuesIn(AgeVectorNames()),
                                            ::testing::Values(std::size_t{0}, std::size_t{997})),
                         VectorTestName);

}  // namespace
}  // namespace encdec::age
