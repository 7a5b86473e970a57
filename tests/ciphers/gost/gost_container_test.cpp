/*
 * Checks the Gost container written by EncryptByte and read by DecryptByte. The cases cover: the
 * stored size, which adds 12 bytes and rounds up to 8; the stored form under the zero key with
 * zero random words; the same default key on both sides; the error for a wrong password; and round
 * trips through text and file jobs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>

#include "ciphers/gost/gost.h"
#include "contract/words.h"
#include "error/error.h"
#include "jobs/transform.h"
#include "testing/file_jobs.h"
#include "testing/samples.h"
#include "testing/sandbox.h"
#include "text/cipher_text.h"
#include "text/password.h"

namespace {

using encdec::testing::SampleBytes;

using encdec::Bytes;
using encdec::Gost;

TEST(GostContainer, RoundTripsEveryLengthShape) {
  // Short containers, the block-count boundaries, and more than one batch of
  // interleaved blocks with a remainder.
  for (const std::size_t n : {0, 1, 4, 5, 12, 13, 100, 4096, 8 * 64 * 3 + 29}) {
    const Bytes plain = SampleBytes(n);
    Bytes data = plain;
    Gost writer;
    writer.EncryptByte(data, encdec::PasswordBytes(u"secret"));
    // E.g. n = 0 gives (0 + 19) / 8 * 8 = 16 and n = 13 gives 32.
    ASSERT_EQ(data.size(), (n + 12 + 7) / 8 * 8) << n;
    Gost reader;
    reader.DecryptByte(data, encdec::PasswordBytes(u"secret"));
    EXPECT_EQ(data, plain) << n;
  }
}

// Random words 0 and 0 and an empty input make the plain container all zero,
// so its stored form is the zero block enciphered and that result enciphered
// again, each block written big-endian.
TEST(GostContainer, StoredFormOfAnEmptyInputUnderTheZeroKey) {
  Gost gost;
  // Every random word is 0, which together with the empty input makes the container all zeros.
  gost.SetRandomSource([] { return 0u; });
  Bytes data;
  gost.EncryptByte(data);
  ASSERT_EQ(data.size(), 16u);
  EXPECT_EQ(encdec::LoadBE32(data.data()), 0x6945C8C5u);
  EXPECT_EQ(encdec::LoadBE32(data.data() + 4), 0xBB8D0AD1u);
  // The second block is recomputed with the same object's EncryptBlock, so only the chaining is
  // checked here; the first block's values are pinned above.
  std::uint32_t left = 0x6945C8C5, right = 0xBB8D0AD1;
  gost.EncryptBlock(left, right);
  EXPECT_EQ(encdec::LoadBE32(data.data() + 8), left);
  EXPECT_EQ(encdec::LoadBE32(data.data() + 12), right);
}

TEST(GostContainer, NoPasswordUsesTheZeroKeyOnBothSides) {
  const Bytes plain = SampleBytes(37);
  Bytes data = plain;
  Gost().EncryptByte(data);
  Gost().DecryptByte(data);
  EXPECT_EQ(data, plain);
}

TEST(GostContainer, WrongPasswordReportsTheSizeDescriptor) {
  std::uint32_t next = 12345;
  Gost writer;
  // A counter starting at 12345 makes the writer's random words reproducible.
  writer.SetRandomSource([&next] { return next++; });
  Bytes data = SampleBytes(50);
  writer.EncryptByte(data, encdec::PasswordBytes(u"right"));
  const std::size_t stored_size = data.size();
  // Caught explicitly so the number and message can be inspected; FAIL marks the case where
  // nothing is thrown.
  try {
    Gost().DecryptByte(data, encdec::PasswordBytes(u"wrong"));
    FAIL() << "no error";
  } catch (const encdec::Error& e) {
    EXPECT_EQ(e.Number(), encdec::error_number::kOwn);
    EXPECT_EQ(e.Message(), "Incorrect size descriptor in Gost decryption");
  }
  // The buffer is not resized when the size descriptor is rejected.
  EXPECT_EQ(data.size(), stored_size);
}

TEST(GostContainer, TextAndFileRoundTrip) {
  Gost gost;
  const std::u16string text = u"Stra\u00DFe, caf\u00E9 \u20AC 100";
  EXPECT_EQ(DecryptString(gost, EncryptString(gost, text, u"pw"), u"pw"), text);

  const encdec::testing::Sandbox box;
  const auto dir = box.Root();
  const Bytes plain = SampleBytes(1000);
  {
    std::ofstream out(dir / "plain", std::ios::binary);
    out.write(reinterpret_cast<const char*>(plain.data()),
              static_cast<std::streamsize>(plain.size()));
  }
  // Dereferenced without a check, so "Gost" must be a registered name.
  const encdec::Algorithm& algorithm = *encdec::FindAlgorithm("Gost");
  encdec::testing::EncryptFile(algorithm, dir / "plain", dir / "stored", u"file password");
  encdec::testing::DecryptFile(algorithm, dir / "stored", dir / "back", u"file password");
  std::ifstream in(dir / "back", std::ios::binary);
  const Bytes back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(back, plain);
}

}  // namespace
