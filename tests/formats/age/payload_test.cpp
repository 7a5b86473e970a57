// Whole files through the encryptor and decryptor: chunk boundaries, damage,
// truncation, trailing data, wrong keys and passphrases, the scrypt bound.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "error/error.h"
#include "formats/age/age.h"
#include "formats/age/key_files.h"
#include "testing/age_vectors.h"
#include "testing/samples.h"
#include "testing/streams.h"

namespace encdec::age {
namespace {

using testing::RandomBytes;
using testing::RunStream;
using testing::ToSecret;

// A low work factor keeps passphrase tests fast; decryption accepts any up to
// the limit.
constexpr int kQuickWorkFactor = 10;

class AgeFiles : public ::testing::Test {
 protected:
  Bytes Encrypt(const Bytes& plain, std::size_t piece = 0, Armor armor = Armor::kBinary) {
    const std::vector<X25519Recipient> to = {identity_.ToRecipient()};
    return RunStream(*EncryptTo(to, armor), plain, piece);
  }
  Bytes Decrypt(const Bytes& file, std::size_t piece = 0, Bytes* released = nullptr) {
    const std::vector<X25519Identity> with = {identity_};
    return RunStream(*DecryptWith(with), file, piece, released);
  }
  // The message of the failure, and in *released what was emitted before it.
  std::string Failure(const Bytes& file, Bytes* released = nullptr) {
    Bytes out;
    try {
      Decrypt(file, 0, &out);
    } catch (const Error& error) {
      if (released != nullptr) *released = out;
      return error.Message();
    }
    return "(decrypted)";
  }

  X25519Identity identity_ = X25519Identity::Generate();
};

TEST_F(AgeFiles, RoundTripsAtEveryChunkBoundary) {
  const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 131072, 131073, 3 * 65536 + 100};
  for (std::size_t size : kSizes) {
    const Bytes plain = RandomBytes(size, static_cast<std::uint32_t>(size));
    for (std::size_t piece : {std::size_t{0}, std::size_t{1000}, std::size_t{65536}}) {
      const Bytes file = Encrypt(plain, piece);
      const std::size_t chunks = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
      const std::size_t header = file.size() - kPayloadNonceSize - size - chunks * kTagSize;
      EXPECT_EQ(std::string(file.begin(), file.begin() + 22), "age-encryption.org/v1\n");
      EXPECT_EQ(file[header - 1], '\n');
      EXPECT_EQ(Decrypt(file, piece), plain) << size << " in pieces of " << piece;
    }
  }
}

TEST_F(AgeFiles, EachEncryptionIsFresh) {
  const Bytes plain = RandomBytes(100, 1);
  EXPECT_NE(Encrypt(plain), Encrypt(plain));
}

TEST_F(AgeFiles, AnyChangedByteIsDetectedAndNothingUnauthenticatedIsReleased) {
  const Bytes plain = RandomBytes(2 * kChunkSize + 500, 1);
  const Bytes file = Encrypt(plain);
  const std::size_t payload = file.size() - plain.size() - 3 * kTagSize;  // header and nonce end
  const std::size_t kPlaces[] = {
      30,                                // a stanza
      payload - kPayloadNonceSize - 5,   // the MAC
      payload - 3,                       // the nonce
      payload + 7,                       // the first chunk
      payload + kSealedChunkSize - 1,    // the first chunk's tag
      payload + kSealedChunkSize + 100,  // the second chunk
      file.size() - 1,                   // the last chunk's tag
  };
  for (std::size_t place : kPlaces) {
    Bytes damaged = file;
    damaged[place] ^= 0x20;
    Bytes released;
    const std::string message = Failure(damaged, &released);
    EXPECT_NE(message, "(decrypted)") << place;
    EXPECT_EQ(released.size() % kChunkSize, 0u) << place;
    EXPECT_TRUE(std::equal(released.begin(), released.end(), plain.begin())) << place;
  }
}

TEST_F(AgeFiles, TruncationAndTrailingDataAreDetected) {
  const Bytes plain = RandomBytes(2 * kChunkSize, 1);
  const Bytes file = Encrypt(plain);
  const std::size_t payload = file.size() - plain.size() - 2 * kTagSize;
  const std::pair<std::size_t, const char*> kCuts[] = {
      {10, "inside its header"},
      {payload - 5, "before its payload"},
      {payload, "no payload"},
      {payload + 10, "truncated"},
      {payload + kSealedChunkSize, "truncated"},  // a whole first chunk, then nothing
      {file.size() - 1, "damaged"},
  };
  for (const auto& [size, words] : kCuts) {
    const std::string message =
        Failure(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_NE(message.find(words), std::string::npos) << size << ": " << message;
  }
  for (std::size_t extra : {1, 16, 100}) {
    Bytes longer = file;
    longer.insert(longer.end(), extra, 0);
    EXPECT_NE(Failure(longer), "(decrypted)") << extra;
  }
  // A complete last chunk of 64 KiB followed by more data: "after its last chunk".
  Bytes appended = file;
  appended.push_back('x');
  EXPECT_NE(Failure(appended).find("after its last chunk"), std::string::npos) << Failure(appended);
}

TEST_F(AgeFiles, WrongKeysSayWhatToDo) {
  const Bytes x25519_file = Encrypt(RandomBytes(10, 1));
  const Bytes passphrase_file =
      RunStream(*EncryptWithPassphrase(ToSecret("right"), Armor::kBinary, kQuickWorkFactor),
                RandomBytes(10, 1));
  const std::vector<X25519Identity> stranger = {X25519Identity::Generate()};

  const auto failure = [](Decryptor& decryptor, const Bytes& file) {
    try {
      RunStream(decryptor, file);
    } catch (const Error& error) {
      return error.Message();
    }
    return std::string("(decrypted)");
  };
  EXPECT_NE(failure(*DecryptWith(stranger), x25519_file)
                .find("No identity matched any of the recipients"),
            std::string::npos);
  EXPECT_NE(failure(*DecryptWithPassphrase(ToSecret("wrong")), passphrase_file)
                .find("Incorrect passphrase"),
            std::string::npos);
  EXPECT_NE(failure(*DecryptWith(stranger), passphrase_file).find("encrypted with a passphrase"),
            std::string::npos);
  EXPECT_NE(
      failure(*DecryptWithPassphrase(ToSecret("x")), x25519_file).find("not with a passphrase"),
      std::string::npos);
  EXPECT_EQ(RunStream(*DecryptWithPassphrase(ToSecret("right")), passphrase_file),
            RandomBytes(10, 1));
}

// A file sealed to a hardware key's tagged recipient only: its identity is
// reached through a plugin, which this build does not run.
TEST_F(AgeFiles, TaggedFilesSayWhereTheirIdentitiesLive) {
  std::vector<RecipientPtr> tagged = {
      ParseRecipient("age1tag1qt8lw0ual6avlwmwatk888yqnmdamm7xfd0wak53ut6elz5c4swx2yqdj4e")};
  Encryptor encryptor(tagged, Armor::kBinary);
  const std::string message = Failure(RunStream(encryptor, RandomBytes(10, 1)));
  EXPECT_NE(message.find("No identity matched"), std::string::npos) << message;
  EXPECT_NE(message.find("hardware keys"), std::string::npos) << message;
}

TEST_F(AgeFiles, PassphraseIsAskedOnlyForPassphraseFiles) {
  int asked = 0;
  const PassphraseSource ask = [&asked] {
    ++asked;
    return ToSecret("pw");
  };
  const std::vector<X25519Identity> with = {identity_};
  EXPECT_EQ(RunStream(*DecryptWith(with, ask), Encrypt(RandomBytes(5, 1))), RandomBytes(5, 1));
  EXPECT_EQ(asked, 0);
  const Bytes file = RunStream(
      *EncryptWithPassphrase(ToSecret("pw"), Armor::kArmored, kQuickWorkFactor), RandomBytes(5, 1));
  EXPECT_EQ(RunStream(*DecryptWith({}, ask), file), RandomBytes(5, 1));
  EXPECT_EQ(asked, 1);
}

TEST_F(AgeFiles, ScryptWorkFactorIsBoundedBeforeAnyWork) {
  const Bytes file =
      RunStream(*EncryptWithPassphrase(ToSecret("pw"), Armor::kBinary, 12), RandomBytes(5, 1));
  int asked = 0;
  const auto source = [&asked] {
    ++asked;
    return ToSecret("pw");
  };
  Decryptor bounded({std::make_shared<ScryptIdentity>(PassphraseSource(source), 11)});
  try {
    RunStream(bounded, file);
    FAIL() << "a work factor above the limit was accepted";
  } catch (const Error& error) {
    EXPECT_NE(error.Message().find("2^12, above the limit of 2^11"), std::string::npos)
        << error.Message();
  }
  EXPECT_EQ(asked, 0);  // refused before the passphrase was even needed
  Decryptor enough({std::make_shared<ScryptIdentity>(PassphraseSource(source), 12)});
  EXPECT_EQ(RunStream(enough, file), RandomBytes(5, 1));
  EXPECT_EQ(kMaxScryptWorkFactor, 22);
}

TEST_F(AgeFiles, PassphraseStandsAlone) {
  std::vector<RecipientPtr> mixed = {
      std::make_shared<ScryptRecipient>(ToSecret("pw"), kQuickWorkFactor),
      std::make_shared<X25519Recipient>(identity_.ToRecipient())};
  EXPECT_THROW(Encryptor(mixed, Armor::kBinary), Error);
  EXPECT_THROW(Encryptor({}, Armor::kBinary), Error);
}

TEST_F(AgeFiles, SeveralRecipientsEachDecrypt) {
  const X25519Identity other = X25519Identity::Generate();
  const std::vector<X25519Recipient> to = {identity_.ToRecipient(), other.ToRecipient()};
  const Bytes file = RunStream(*EncryptTo(to, Armor::kBinary), RandomBytes(70000, 1));
  const std::vector<X25519Identity> first = {identity_};
  const std::vector<X25519Identity> second = {X25519Identity::Generate(), other};
  EXPECT_EQ(RunStream(*DecryptWith(first), file), RandomBytes(70000, 1));
  EXPECT_EQ(RunStream(*DecryptWith(second), file), RandomBytes(70000, 1));
}

TEST_F(AgeFiles, EveryProperPrefixFails) {
  const Bytes file = Encrypt(RandomBytes(300, 1));
  for (std::size_t size = 0; size < file.size(); ++size) {
    EXPECT_NE(Failure(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size))),
              "(decrypted)")
        << size;
  }
}

// Damage anywhere, in either form, ends in an Error (nothing else escapes).
TEST_F(AgeFiles, RandomDamageFailsCleanly) {
  const std::vector<X25519Recipient> to = {identity_.ToRecipient()};
  for (Armor armor : {Armor::kBinary, Armor::kArmored}) {
    const Bytes file = RunStream(*EncryptTo(to, armor), RandomBytes(1000, 1));
    Bytes noise = RandomBytes(600, 77);
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
      Bytes damaged = file;
      damaged[(noise[i] << 8 | noise[i + 1]) % damaged.size()] ^=
          static_cast<std::uint8_t>(1 << (i % 8));
      EXPECT_NE(Failure(damaged), "(decrypted)") << i;
    }
  }
}

TEST_F(AgeFiles, InputThatIsNotAgeIsRefused) {
  EXPECT_NE(Failure({}).find("empty"), std::string::npos);
  EXPECT_NE(Failure(testing::ToBytes("PK\x03\x04 a zip file")).find("not an age file"),
            std::string::npos);
  EXPECT_NE(Failure(Bytes(2000, ' ')).find("not an age file"), std::string::npos);
}

}  // namespace
}  // namespace encdec::age
