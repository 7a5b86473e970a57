// Post-quantum age against an independent implementation run under Node
// (tests/oracles, installed by scripts/setup.sh): age files both ways with
// typage, including its tagged recipients, decrypted here with test-side
// hardware identities. ML-KEM-768 alone meets noble's in tests/crypto.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/hpke.h"
#include "crypto/hybrid_kem.h"
#include "crypto/mlkem768.h"
#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/key_files.h"
#include "formats/age/recipients/pq_keys.h"
#include "testing/node_oracle.h"
#include "testing/process.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

namespace fs = std::filesystem;
using testing::AskOracle;
using testing::Words;
constexpr auto Hex = &testing::LowerHex;
using testing::RunStream;

Bytes FromHex(std::string_view text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

class TypageInterop : public ::testing::Test {
 protected:
  static inline const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 3 * 1024 * 1024 + 7};

  static Bytes Decrypt(std::shared_ptr<const Identity> identity,
                       std::span<const std::uint8_t> file) {
    Decryptor decryptor({std::move(identity)});
    return RunStream(decryptor, file, 40000);
  }
  static Bytes Encrypt(std::vector<RecipientPtr> recipients, std::span<const std::uint8_t> plain) {
    Encryptor encryptor(std::move(recipients), Armor::kBinary);
    return RunStream(encryptor, plain, 50000);
  }
};

TEST_F(TypageInterop, HybridKeysAgreeBothWays) {
  std::vector<std::string> requests(3, "age-keygen-pq");
  std::vector<HybridIdentity> ours;
  for (int i = 0; i < 3; ++i) {
    ours.push_back(HybridIdentity::Generate());
    requests.push_back("age-recipient " + testing::ToText(ours.back().Encode()));
  }
  const std::vector<std::string> answers = AskOracle(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (int i = 0; i < 3; ++i) {
    const auto words = Words(answers[i]);
    ASSERT_EQ(words.size(), 2u) << answers[i];
    EXPECT_EQ(HybridIdentity::Parse(words[0]).ToRecipient().Encode(), words[1]);
    EXPECT_EQ(HybridRecipient::Parse(words[1]).Encode(), words[1]);
    EXPECT_EQ(answers[3 + i], ours[i].ToRecipient().Encode());
  }
}

// A header over 1 MiB (700 post-quantum recipients): typage reads it, and
// so do we.
TEST_F(TypageInterop, BothReadAPostQuantumHeaderOverOneMebibyte) {
  const auto typage = Words(AskOracle({"age-keygen-pq"}).at(0));
  ASSERT_EQ(typage.size(), 2u);
  const auto ours = std::make_shared<HybridIdentity>(HybridIdentity::Generate());
  std::vector<RecipientPtr> many = {
      std::make_shared<HybridRecipient>(HybridRecipient::Parse(typage[1]))};
  const auto stranger = std::make_shared<HybridRecipient>(HybridIdentity::Generate().ToRecipient());
  for (int i = 0; i < 700; ++i) many.push_back(stranger);
  many.push_back(std::make_shared<HybridRecipient>(ours->ToRecipient()));
  const Bytes plain = testing::RandomBytes(1000, 3);
  const Bytes sealed = Encrypt(many, plain);
  ASSERT_GT(sealed.size(), std::size_t{1} << 20);
  EXPECT_EQ(AskOracle({"age-decrypt " + typage[0] + " " + Hex(sealed)}).at(0), Hex(plain));
  EXPECT_EQ(Decrypt(ours, sealed), plain);
}

TEST_F(TypageInterop, FilesBothWaysAtEverySize) {
  const auto typage = Words(AskOracle({"age-keygen-pq"}).at(0));
  ASSERT_EQ(typage.size(), 2u);
  const auto theirs = std::make_shared<HybridIdentity>(HybridIdentity::Parse(typage[0]));
  const auto ours = std::make_shared<HybridIdentity>(HybridIdentity::Generate());
  const std::string our_recipient = ours->ToRecipient().Encode();

  std::vector<Bytes> plains;
  std::vector<std::string> requests;
  for (std::size_t size : kSizes) {
    plains.push_back(testing::RandomBytes(size, static_cast<unsigned>(size)));
    const Bytes to_typage = Encrypt(
        {std::make_shared<HybridRecipient>(HybridRecipient::Parse(typage[1]))}, plains.back());
    const Bytes to_both =
        Encrypt({std::make_shared<HybridRecipient>(HybridRecipient::Parse(typage[1])),
                 std::make_shared<HybridRecipient>(ours->ToRecipient())},
                plains.back());
    EXPECT_EQ(Decrypt(ours, to_both), plains.back());
    requests.push_back("age-decrypt " + typage[0] + " " + Hex(to_typage));
    requests.push_back("age-decrypt " + typage[0] + " " + Hex(to_both));
    requests.push_back("age-encrypt " + our_recipient + " " + Hex(plains.back()));
    requests.push_back("age-encrypt " + typage[1] + " " + our_recipient + " " + Hex(plains.back()));
  }
  const std::vector<std::string> answers = AskOracle(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < plains.size(); ++i) {
    SCOPED_TRACE("size " + std::to_string(plains[i].size()));
    EXPECT_EQ(answers[4 * i], Hex(plains[i])) << answers[4 * i].substr(0, 200);
    EXPECT_EQ(answers[4 * i + 1], Hex(plains[i])) << answers[4 * i + 1].substr(0, 200);
    const Bytes from_typage = FromHex(answers[4 * i + 2]);
    EXPECT_EQ(Decrypt(ours, from_typage), plains[i]);
    const Bytes from_typage_to_both = FromHex(answers[4 * i + 3]);
    EXPECT_EQ(Decrypt(ours, from_typage_to_both), plains[i]);
    EXPECT_EQ(Decrypt(theirs, from_typage_to_both), plains[i]);
  }
}

// --- Test-side hardware identities for the tagged recipients ---------------

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

class P256KeyPair {
 public:
  P256KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
  Bytes Point(bool compressed) const {
    Bytes point(65);
    std::size_t size = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                              point.data(), point.size(), &size),
              1);
    EXPECT_EQ(size, point.size());
    if (!compressed) return point;
    // SEC 1 compression: the parity of Y in the prefix, then X.
    Bytes x_only(point.begin(), point.begin() + 33);
    x_only[0] = static_cast<std::uint8_t>(0x02 | (point[64] & 1));
    return x_only;
  }
  // The X coordinate of the shared point with a peer's uncompressed point.
  Bytes Exchange(std::span<const std::uint8_t> peer) const {
    Pkey peer_key(EVP_PKEY_new());
    EXPECT_EQ(EVP_PKEY_copy_parameters(peer_key.get(), key_.get()), 1);
    EXPECT_EQ(EVP_PKEY_set1_encoded_public_key(peer_key.get(), peer.data(), peer.size()), 1);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
    Bytes shared(32);
    std::size_t size = shared.size();
    EXPECT_TRUE(EVP_PKEY_derive_init(ctx) == 1 &&
                EVP_PKEY_derive_set_peer(ctx, peer_key.get()) == 1 &&
                EVP_PKEY_derive(ctx, shared.data(), &size) == 1 && size == 32);
    EVP_PKEY_CTX_free(ctx);
    return shared;
  }

 private:
  Pkey key_;
};

Bytes Sha256(std::span<const std::uint8_t> data) {
  Bytes digest(32);
  std::size_t size = 0;
  EVP_Q_digest(nullptr, "SHA256", nullptr, data.data(), data.size(), digest.data(), &size);
  return digest;
}

// HKDF-Extract(salt = label, ikm = enc || SHA-256(key)[:4])[:4], as a hardware
// key tells its stanzas.
Bytes ExpectedTag(std::span<const std::uint8_t> enc, std::span<const std::uint8_t> key,
                  std::string_view label) {
  Bytes ikm(enc.begin(), enc.end());
  const Bytes hash = Sha256(key);
  ikm.insert(ikm.end(), hash.begin(), hash.begin() + 4);
  Bytes prk(32);
  std::size_t size = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, label.data(), label.size(), ikm.data(),
            ikm.size(), prk.data(), prk.size(), &size);
  prk.resize(4);
  return prk;
}

std::string EncodeRecipient(std::string_view hrp, std::span<const std::uint8_t> key) {
  return testing::ToText(Bech32Encode(hrp, key, false));
}

// The stanza of a type, with its tag checked; nullptr when there is none.
const Stanza* TaggedStanza(std::span<const Stanza> stanzas, std::string_view type,
                           std::size_t enc_size, std::span<const std::uint8_t> tagged_key,
                           std::string_view label, Bytes& enc) {
  for (const Stanza& stanza : stanzas) {
    if (stanza.type != type) continue;
    EXPECT_EQ(stanza.args.size(), 2u);
    const auto tag = DecodeBase64(stanza.args.at(0));
    const auto decoded = DecodeBase64(stanza.args.at(1));
    EXPECT_TRUE(tag && decoded && decoded->size() == enc_size);
    enc = *decoded;
    EXPECT_EQ(*tag, ExpectedTag(enc, tagged_key, label));
    return &stanza;
  }
  return nullptr;
}

// A P-256 key as a YubiKey would hold it, decapsulating DHKEM(P-256) here.
class P256TagIdentity final : public Identity {
 public:
  std::string Recipient() const { return EncodeRecipient("age1tag", key_.Point(true)); }
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    constexpr std::string_view kLabel = "age-encryption.org/p256tag";
    Bytes enc;
    const Stanza* stanza = TaggedStanza(stanzas, "p256tag", 65, key_.Point(true), kLabel, enc);
    if (stanza == nullptr) return std::nullopt;
    const Bytes dh = key_.Exchange(enc);
    Bytes context = enc;
    const Bytes own = key_.Point(false);
    context.insert(context.end(), own.begin(), own.end());
    const auto suite = hpke::KemSuiteId(hpke::kDhKemP256);
    const auto prk = hpke::LabeledExtract(suite, {}, "eae_prk", dh);
    hpke::SharedSecret shared;
    hpke::LabeledExpand(suite, prk, "shared_secret", context, shared);
    return hpke::Open(hpke::kDhKemP256, shared, kLabel, stanza->body);
  }

 private:
  P256KeyPair key_;
};

// An ML-KEM-768 + P-256 key pair in hardware, decapsulated half by half here.
class HybridTagIdentity final : public Identity {
 public:
  HybridTagIdentity() {
    const Bytes seed = testing::RandomBytes(64, 7);
    EXPECT_TRUE(mlkem768::GenerateKeyPair(seed, pq_));
  }
  std::string Recipient() const {
    Bytes key(pq_.encapsulation_key.begin(), pq_.encapsulation_key.end());
    const Bytes point = curve_.Point(false);
    key.insert(key.end(), point.begin(), point.end());
    return EncodeRecipient("age1tagpq", key);
  }
  std::optional<FileKey> Unwrap(std::span<const Stanza> stanzas) const override {
    constexpr std::string_view kLabel = "age-encryption.org/mlkem768p256tag";
    const Bytes point = curve_.Point(false);
    Bytes enc;
    const Stanza* stanza = TaggedStanza(stanzas, "mlkem768p256tag", 1153, point, kLabel, enc);
    if (stanza == nullptr) return std::nullopt;
    const std::span<const std::uint8_t> pq_ciphertext(enc.data(), 1088);
    const std::span<const std::uint8_t> curve_ciphertext(enc.data() + 1088, 65);
    const auto pq_secret = mlkem768::Decapsulate(pq_.decapsulation_key, pq_ciphertext);
    EXPECT_TRUE(pq_secret);
    const Bytes curve_secret = curve_.Exchange(curve_ciphertext);
    const auto shared = crypto::CombineSharedSecrets(*pq_secret, curve_secret, curve_ciphertext,
                                                     point, mlkem768p256::kLabel);
    return hpke::Open(hpke::kMlKem768P256, shared, kLabel, stanza->body);
  }

 private:
  mlkem768::KeyPair pq_;
  P256KeyPair curve_;
};

TEST_F(TypageInterop, TaggedRecipientsOfTypageAndOursOpenWithTheHardwareHalves) {
  const auto p256 = std::make_shared<P256TagIdentity>();
  const auto hybrid = std::make_shared<HybridTagIdentity>();
  const Bytes plain = testing::RandomBytes(70000, 3);
  const std::vector<std::string> answers =
      AskOracle({"age-encrypt " + p256->Recipient() + " " + Hex(plain),
                 "age-encrypt " + hybrid->Recipient() + " " + Hex(plain)});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(Decrypt(p256, FromHex(answers[0])), plain) << answers[0].substr(0, 200);
  EXPECT_EQ(Decrypt(hybrid, FromHex(answers[1])), plain) << answers[1].substr(0, 200);

  const Bytes ours_p256 = Encrypt({ParseRecipient(p256->Recipient())}, plain);
  const Bytes ours_hybrid = Encrypt({ParseRecipient(hybrid->Recipient())}, plain);
  EXPECT_EQ(Decrypt(p256, ours_p256), plain);
  EXPECT_EQ(Decrypt(hybrid, ours_hybrid), plain);
  // Neither opens the other's file: the tag tells them apart.
  EXPECT_THROW(Decrypt(hybrid, ours_p256), Error);
  EXPECT_THROW(Decrypt(p256, ours_hybrid), Error);
}

}  // namespace
}  // namespace encdec::age
