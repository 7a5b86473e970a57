// bcrypt_pbkdf: its Blowfish table against OpenSSL's key schedule, and the
// whole derivation against an independent implementation (python3-bcrypt).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "crypto/bcrypt_pbkdf.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/errors.h"
#include "testing/process.h"
#include "testing/streams.h"

namespace encdec::crypto {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using encdec::testing::MessageOf;
using encdec::testing::RunProgram;
using encdec::testing::ToBytes;

// Writes lowercase hex, high nibble first, so {0x0f, 0xa0} becomes "0fa0". This matches Python's
// bytes.hex(), so results can be compared as strings.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// The Blowfish start state (pi's digits) gives OpenSSL's own key schedule.
TEST(BcryptPbkdf, TheBlowfishTableGivesOpenSslsKeySchedule) {
  // Keys of one byte, 26 bytes and 56 bytes; 56 bytes is Blowfish's longest key.
  for (const std::string& key :
       std::vector<std::string>{"k", "abcdefghijklmnopqrstuvwxyz", std::string(56, '\xa5')}) {
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    // Holds the 18 P-array words followed by the four 256-word S-boxes. This is the same order as
    // BF_KEY, which lets one memcmp compare the whole schedule.
    std::array<std::uint32_t, 18 + 4 * 256> ours;
    BlowfishStandardSchedule(ToBytes(key), ours);
    EXPECT_EQ(0, std::memcmp(ours.data(), &theirs, sizeof theirs)) << key;
  }
}

// python3-bcrypt's kdf is OpenSSH's bcrypt_pbkdf, written independently.
TEST(BcryptPbkdf, AgreesWithPythonBcrypt) {
  ASSERT_TRUE(fs::exists(PYTHON3_PROGRAM)) << "python3 is missing: run scripts/setup.sh";
  struct Case {
    std::string passphrase;
    std::string salt;
    unsigned rounds;
    std::size_t size;
  };
  const Case kCases[] = {
      {"password", "salt", 4, 32},  // one whole block
      {"password", "salt", 1, 48},  // key and IV of aes256-ctr: two blocks interleaved
      {"p", std::string(16, '\x01'), 16, 64},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "another salt", 2, 1},
      {std::string(100, 'x'), "s", 3, 100},  // long passphrase, three-block stride
  };
  for (const Case& c : kCases) {
    // Passphrase and salt travel as hex arguments, so UTF-8 text and 0x01 bytes pass through argv
    // unchanged. ignore_few_rounds lets the low round counts used here run.
    const std::string script =
        "import bcrypt,sys\n"
        "p=bytes.fromhex(sys.argv[1]);s=bytes.fromhex(sys.argv[2])\n"
        "print(bcrypt.kdf(password=p,salt=s,desired_key_bytes=int(sys.argv[4]),"
        "rounds=int(sys.argv[3]),ignore_few_rounds=True).hex())\n";
    const auto oracle =
        RunProgram(PYTHON3_PROGRAM, {"-c", script, Hex(ToBytes(c.passphrase)), Hex(ToBytes(c.salt)),
                                     std::to_string(c.rounds), std::to_string(c.size)});
    // A failed Python run stops the case before any comparison, with stderr shown.
    ASSERT_EQ(oracle.status, 0) << oracle.err << "(python3-bcrypt: run scripts/setup.sh)";
    Bytes ours(c.size);
    BcryptPbkdf(ToBytes(c.passphrase), ToBytes(c.salt), c.rounds, ours);
    // Python's print ends its output with a newline, hence the appended "\n".
    EXPECT_EQ(Hex(ours) + "\n", oracle.out) << c.passphrase << " " << c.rounds << " " << c.size;
  }
  Bytes out(8);
  // Zero rounds must raise an error. MessageOf returns "(no error)" only when nothing was thrown.
  EXPECT_NE(MessageOf([&] { BcryptPbkdf(ToBytes("p"), ToBytes("s"), 0, out); }), "(no error)");
}

}  // namespace
}  // namespace encdec::crypto
