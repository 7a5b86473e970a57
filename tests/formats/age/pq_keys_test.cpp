// The post-quantum and tagged key types: known keys, malformed and invalid
// keys refused saying why, recipients that may not share a file, and hybrid
// files sealed and opened.
#include "formats/age/recipients/pq_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/age/age.h"
#include "formats/age/format/base64.h"
#include "formats/age/format/bech32.h"
#include "formats/age/key_files.h"
#include "testing/errors.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::ToText;

// The example key pair of age's format description.
constexpr const char* kIdentity =
    "AGE-SECRET-KEY-PQ-1XX76JRALNLXDMEW0CRK45QMCCH4X06SE84UN3VPM33W6HWDX0H3SK3ZQFR";
constexpr const char* kRecipient =
    "age1pq1x34nzsvr0rxjsgdn8zgyhfe8j7ceq5r9rdelkjuh3y235jzxshfg87pzf5zrqtzdxz95paef6caq5aapdmwjjqp"
    "jfdyxnzr2zampc3uxy0dg4z2n2gm9su72p0pc3u0jvev55l694v78snxg3yzvcl7yda0eyytqj6a0ec477lnhcy5hzpz4z"
    "q3pxanve4cn62gqj3pjy5lqj9c6kyj4v2z8alktn8zh99970x79gjkv7522hv9kfz35zsnxhsx8wwtmu9cy3ftzjgwcp4s"
    "shn3llnylnpdsyz5jm72vefv4x5vfwytrefxg4wq3mv42wcrvkj742479zrxzpvp2p3e9fed9f0739vcu80r7ma28qfhnv"
    "lv4gfzel9q654dj3zmuvvz893azhxdvs9fxd0r7jzchzcfcs5mkyyjxhw0n2z6dvp9yn9qfdp29h0azxqyjw6v7fhyuzj7"
    "zel0uq6j9rd7wgrpz7mf5dnj43jwsgvrc8qcnhy7tu6dkdujuxzkp9xj43xe8h92ktre2a3u3s8mm5mrp9nr9pwkgtz4md"
    "lq9hgn4fps4k57ff6wddn2fy23t47sm20r8km8sd2pcyyafnet8f0dajsrlyjeah4n3mssr6aseevuuskdvq5lzguyvpgw"
    "pta742c6698vgutzqgny8usfg0w2he7kq5vyxjd0f9hqg8xk26y9e4th0gezq92q4cpp5p2y9hf5f2cje5l0c3sa3a2qxm"
    "m38pxxvhxh99yzmfz0zk7r2s64nnwjhkfgfr3gf8xnmppcgmaykvh5sh6g7vk9790rf8ws0axmr2t7z8aae5fq2029uvcn"
    "2ghgt4fu4wgwdc0k0cz52qkvwmuzj8p8k5jgf3xzk5zmrkavjekjrpeq408xz3zxazwkc6tyfmhayrkfpjhwtz5mp8j8gu"
    "qe43k2q6m2kte03vrw27y3wmqyu5etmt9dnkwcnnpmu9gz9dekfhdevf42ucshphnrk38ra6hx8w5f8q5ru0xdhrjxmwqf"
    "6cused7zc5xvq43r0zscjglpwlptpwydhqw64xz7ptjdyeyzpq2zkxtmzg29gzjpvzva4d3l0cenn9xs297wf4y4ukwrun"
    "f57xj6pm7nvrkwvtrt8hwcmgv8x7ajw7258ugf9wvkmk4052ekg87tw5vnx8nq2swyzv77v8yqlwsenvamr0zssknwts8r"
    "rhfuwj7ykysnq9jxy0uv3kuyt22djszjdtvpz6d0s0kwh8ryynddzud92emeyvvyqktd0jtj7rvvg5gch25v8smlvny3kv"
    "n5gagyz475ze2y6q466xqmz2n3hs77lddeqyta2nch5k2u5yacuk9ywnwfdzvyejnucz724hj77hrrmakm7pr3kxsrxq22"
    "ejexlud9fy2kdqmkg5yncz7jm5wv2qjk5w5kvcpqsry2yqffh2la52dxfjkjq5rzhjzeyn6dupn0qwtyv7s4lwg3xdarsd"
    "lwe2y3tujy480y7z39q259fzx6jhd2j0f5hagqpcpees7hzc2yrk5cy788uk3s7qvp5cpepx24gvws3m2g433exgwppnkj"
    "scec8qu4y9z9r7vccexjcjaen42245lmgmxmuavg9alej92322gvvyy2t6267v09ch64y0m53jff0vjj96s0ypk60hr3jw"
    "4myd6m5hpn3xjstx7tl2szhpr5qe8jj08ydjc4wy2rch2fhuy3pdfjax5awe9j99ly5hkntzz9fe5zatgjvzdd0kgtxs25"
    "njnajyf6ssekp7gelxquusn4pt25czh3scj68kq79wdn5tgm6yvm9nzavrg043x3msnygf8dweknw5jmqd0uvny6ttsn09"
    "508k0c55zfnegrm9efhxpfqdkmhh6gjtqmwze9pyyzk3tlhl53k2ykx3qheyty7saeq0d3fzv49zc0k";

using encdec::testing::MessageOf;

TEST(PostQuantumKeys, TheFormatsExampleKeyPair) {
  const HybridIdentity identity = HybridIdentity::Parse(kIdentity);
  EXPECT_EQ(identity.ToRecipient().Encode(), kRecipient);
  EXPECT_EQ(ToText(identity.Encode()), kIdentity);
  EXPECT_EQ(HybridRecipient::Parse(kRecipient), identity.ToRecipient());
  const HybridIdentity fresh = HybridIdentity::Generate();
  EXPECT_EQ(HybridIdentity::Parse(ToText(fresh.Encode())).ToRecipient(), fresh.ToRecipient());
  EXPECT_NE(fresh.ToRecipient(), identity.ToRecipient());
}

std::string EncodeRecipient(std::string_view hrp, Bytes key) {
  return ToText(Bech32Encode(hrp, key, false));
}

TEST(PostQuantumKeys, MalformedAndInvalidRecipientsAreRefusedSayingWhy) {
  const Bytes key = [] {
    const Bech32 decoded = Bech32Decode(kRecipient);
    return Bytes(decoded.data.begin(), decoded.data.end());
  }();
  Bytes over_modulus = key;  // the first coefficient 4095, not below q
  over_modulus[0] = 0xff;
  over_modulus[1] |= 0x0f;
  Bytes tag_pq(key.begin(), key.begin() + 1184);
  tag_pq.push_back(0x04);
  tag_pq.resize(1249, 0);  // (0, 0) is not on the curve
  Bytes tag(33, 0);
  tag[0] = 0x05;  // no such point encoding
  std::string upper = kRecipient;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<std::string, const char*> kCases[] = {
      {EncodeRecipient("age1pq", Bytes(key.begin(), key.end() - 1)),
       "not a lower-case post-quantum"},
      {EncodeRecipient("age1pq", over_modulus), "modulus"},
      {EncodeRecipient("age1tagpq", tag_pq), "not a valid tagged post-quantum"},
      {EncodeRecipient("age1tagpq", Bytes(tag_pq.begin(), tag_pq.end() - 32)), "not a lower-case"},
      {EncodeRecipient("age1tag", tag), "not a valid tagged P-256"},
      {EncodeRecipient("age1tag", Bytes(65, 4)), "not a lower-case tagged P-256"},
      {upper, "Unknown recipient type"},
      {std::string(kRecipient).substr(0, 200), "checksum"},
  };
  for (const auto& [text, reason] : kCases) {
    const std::string message = MessageOf([&] { ParseRecipient(text); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

TEST(PostQuantumKeys, OnlyRecipientsThatPromiseTheSameShareAFile) {
  const std::string x25519 = X25519Identity::Generate().ToRecipient().Encode();
  const std::string pq = HybridIdentity::Generate().ToRecipient().Encode();
  const std::string tag = "age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4e";
  const std::string tag_pq = EncodeRecipient("age1tagpq", [&] {
    const Bech32 decoded = Bech32Decode(pq);
    Bytes key(decoded.data.begin(), decoded.data.begin() + 1184);
    const Bytes point = *DecodeBase64(
        "BOqTylUtZFwkMTxd6UENg8kopiMhRJBOUXMv5w2xVOmJu7eezoALGXiNtq5Vka+UQvaYbQvAdwjIJEDaoBaq7So");
    key.insert(key.end(), point.begin(), point.end());
    return key;
  }());
  const struct {
    std::vector<std::string> recipients;
    const char* refusal;  // nullptr: they agree
  } kCases[] = {
      {{pq, pq}, nullptr},
      {{pq, tag_pq}, nullptr},
      {{x25519, tag, x25519}, nullptr},
      {{pq, x25519}, "Incompatible recipients: post-quantum"},
      {{x25519, tag_pq}, "Incompatible recipients: post-quantum"},
      {{tag, pq}, "Incompatible recipients: post-quantum"},
  };
  for (const auto& c : kCases) {
    std::vector<std::unique_ptr<Recipient>> parsed;
    std::vector<RecipientPtr> shared;
    for (const std::string& text : c.recipients) {
      parsed.push_back(ParseRecipient(text));
      shared.push_back(ParseRecipient(text));
    }
    const std::string message = MessageOf([&] { CheckRecipientsAgree(parsed); });
    const std::string encrypting = MessageOf([&] { Encryptor(shared, Armor::kBinary); });
    if (c.refusal == nullptr) {
      EXPECT_EQ(message, "(no error)") << c.recipients.size();
      EXPECT_EQ(encrypting, "(no error)");
    } else {
      EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
      EXPECT_NE(encrypting.find(c.refusal), std::string::npos) << encrypting;
    }
  }
  std::vector<RecipientPtr> with_passphrase = {
      ParseRecipient(pq), std::make_shared<ScryptRecipient>(testing::ToSecret("pw"), 2)};
  EXPECT_NE(MessageOf([&] { Encryptor(with_passphrase, Armor::kBinary); }).find("passphrase"),
            std::string::npos);
}

TEST(PostQuantumKeys, HybridFilesOpenWithTheirIdentityOnly) {
  const auto identity = std::make_shared<HybridIdentity>(HybridIdentity::Generate());
  const auto other = std::make_shared<HybridIdentity>(HybridIdentity::Generate());
  const Bytes plain = testing::RandomBytes(100000, 9);
  Encryptor encryptor({std::make_shared<HybridRecipient>(identity->ToRecipient())},
                      Armor::kArmored);
  const Bytes file = testing::RunStream(encryptor, plain, 7000);
  Decryptor mine({other, identity});
  EXPECT_EQ(testing::RunStream(mine, file, 333), plain);
  Decryptor theirs({other});
  EXPECT_NE(MessageOf([&] { testing::RunStream(theirs, file); }).find("No identity matched"),
            std::string::npos);

  const Stanza stanza = identity->ToRecipient().Wrap(FileKey{})[0];
  EXPECT_EQ(stanza.type, "mlkem768x25519");
  ASSERT_EQ(stanza.args.size(), 1u);
  EXPECT_EQ(DecodeBase64(stanza.args[0])->size(), 1120u);
  EXPECT_EQ(stanza.body.size(), 32u);
  EXPECT_EQ(identity->Unwrap(std::vector<Stanza>{stanza}), FileKey{});
}

TEST(PostQuantumKeys, IdentityFilesHoldBothKindsOfKey) {
  const HybridIdentity pq = HybridIdentity::Generate();
  const X25519Identity classic = X25519Identity::Generate();
  const std::string pq_file = ToText(IdentityFileText(pq, std::chrono::system_clock::now()));
  EXPECT_NE(pq_file.find("\n# public key: " + pq.ToRecipient().Encode() + "\n" +
                         ToText(pq.Encode()) + "\n"),
            std::string::npos);
  const auto identities = ParseIdentityFile(
      pq_file + ToText(IdentityFileText(classic, std::chrono::system_clock::now())), "keys");
  ASSERT_EQ(identities.size(), 2u);
  EXPECT_EQ(dynamic_cast<const HybridIdentity&>(*identities[0]).ToRecipient(), pq.ToRecipient());
  EXPECT_EQ(dynamic_cast<const X25519Identity&>(*identities[1]).ToRecipient(),
            classic.ToRecipient());
}

std::vector<Bytes>& Wiped() {
  static std::vector<Bytes> wiped;
  return wiped;
}

// Releasing a hybrid identity wipes its seed and the secrets expanded from
// it: the X25519 scalar and ML-KEM's implicit-rejection seed z (SHAKE256 of
// the seed, bytes 64 to 96 and 32 to 64).
TEST(PostQuantumKeys, ReleasingAHybridIdentityWipesItsSecrets) {
  const Bech32 decoded = Bech32Decode(kIdentity);
  const Bytes seed(decoded.data.begin(), decoded.data.end());
  Bytes expanded(96);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_TRUE(EVP_DigestInit_ex(ctx, EVP_shake256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, seed.data(), seed.size()) == 1 &&
              EVP_DigestFinalXOF(ctx, expanded.data(), expanded.size()) == 1);
  EVP_MD_CTX_free(ctx);
  const Bytes z(expanded.begin() + 32, expanded.begin() + 64);
  const Bytes scalar(expanded.begin() + 64, expanded.end());

  auto identity = std::make_unique<HybridIdentity>(HybridIdentity::Parse(kIdentity));
  Wiped().clear();
  SetWipeObserver([](std::span<const std::uint8_t> contents) {
    Wiped().emplace_back(contents.begin(), contents.end());
  });
  identity.reset();
  SetWipeObserver(nullptr);
  const auto wiped = [](const Bytes& secret) {
    return std::any_of(Wiped().begin(), Wiped().end(), [&](const Bytes& block) {
      return std::search(block.begin(), block.end(), secret.begin(), secret.end()) != block.end();
    });
  };
  EXPECT_TRUE(wiped(seed));
  EXPECT_TRUE(wiped(z));
  EXPECT_TRUE(wiped(scalar));
}

}  // namespace
}  // namespace encdec::age
