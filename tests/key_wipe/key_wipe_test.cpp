// Key material is wiped when it is replaced or released. A wipe observer sees
// every range just before it is wiped, so the tests can tell which key bytes
// were wiped, and when, without reading memory that has been given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/cryptoapi/cryptoapi.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/registry.h"
#include "ciphers/skipjack/skipjack.h"
#include "ciphers/skipjack/skipjack_ftable.h"
#include "ciphers/tea/tea.h"
#include "contract/words.h"
#include "error/error.h"
#include "secure/secret.h"
#include "testing/errors.h"
#include "text/codepage.h"
#include "text/password.h"

namespace encdec {
namespace {

std::vector<Bytes>* recording = nullptr;

void Record(std::span<const std::uint8_t> contents) {
  if (recording != nullptr) recording->emplace_back(contents.begin(), contents.end());
}

// Records the contents of every range wiped while it lives.
class WipeRecorder {
 public:
  WipeRecorder() {
    recording = &wiped_;
    SetWipeObserver(&Record);
  }
  ~WipeRecorder() { Stop(); }
  void Stop() {
    SetWipeObserver(nullptr);
    recording = nullptr;
  }

  // True when one wiped range held these bytes.
  bool Wiped(const Bytes& bytes) const {
    return std::any_of(wiped_.begin(), wiped_.end(), [&](const Bytes& range) {
      return std::search(range.begin(), range.end(), bytes.begin(), bytes.end()) != range.end();
    });
  }

 private:
  std::vector<Bytes> wiped_;
};

// Raw bytes of an object as they lie in memory.
template <class T>
Bytes MemoryOf(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes Utf16Memory(std::u16string_view text) {
  Bytes bytes(text.size() * sizeof(char16_t));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

Bytes AnsiOf(std::u16string_view text) {
  return ToAnsi(text);
}

// The password bytes a keyed object keeps: those that count for its algorithm.
Bytes CountedOf(const Cipher& cipher, std::u16string_view password) {
  Bytes bytes = AnsiOf(password);
  if (cipher.PasswordLimit() != 0 && bytes.size() > cipher.PasswordLimit()) {
    bytes.resize(cipher.PasswordLimit());
  }
  return bytes;
}

TEST(SecureWipe, ZeroesTheRangeAndShowsTheObserverWhatItHeld) {
  std::array<std::uint8_t, 6> live = {1, 2, 3, 4, 5, 6};
  WipeRecorder recorder;
  SecureWipe(live.data() + 1, 4);
  recorder.Stop();
  EXPECT_EQ(live, (std::array<std::uint8_t, 6>{1, 0, 0, 0, 0, 6}));
  EXPECT_TRUE(recorder.Wiped({2, 3, 4, 5}));
}

TEST(SecretHolders, SecretBytesWipeTheOldBlockWhenTheyGrowAndWhenReleased) {
  WipeRecorder recorder;
  {
    SecretBytes bytes = {'o', 'l', 'd', '-', 'k', 'e', 'y'};
    bytes.reserve(bytes.capacity() * 4);
    EXPECT_TRUE(recorder.Wiped(AnsiOf(u"old-key")));  // the block it grew out of
    bytes[0] = 'n';
  }
  EXPECT_TRUE(recorder.Wiped(AnsiOf(u"nld-key")));
}

TEST(SecretHolders, SecretTextWipesTheTextItReplacesAndTheOneItHoldsAtTheEnd) {
  WipeRecorder recorder;
  {
    SecretText text;
    text.Assign(u"first password");
    text.Assign(u"2nd");
    EXPECT_TRUE(recorder.Wiped(Utf16Memory(u"first password")));
    EXPECT_TRUE(text == u"2nd");
    EXPECT_FALSE(recorder.Wiped(Utf16Memory(u"2nd")));
  }
  EXPECT_TRUE(recorder.Wiped(Utf16Memory(u"2nd")));
}

TEST(SecretHolders, SecretArrayWipesItselfWhenReleased) {
  WipeRecorder recorder;
  Bytes held;
  {
    SecretArray<std::uint32_t, 3> words{};
    words = {{0x11111111u, 0x22222222u, 0x33333333u}};
    held = MemoryOf(static_cast<const std::array<std::uint32_t, 3>&>(words));
  }
  EXPECT_TRUE(recorder.Wiped(held));
}

TEST(SecretHolders, PasswordBytesAreTheCodePageBytesAndRefuseWhatItCannotHold) {
  EXPECT_EQ(PasswordBytes(u"p\u00e4ss\u20ac"), (SecretBytes{'p', 0xE4, 's', 's', 0x80}));
  const testing::RaisedError raised = testing::ErrorOf([] { PasswordBytes(u"ab\u0416c"); });
  const testing::RaisedError same = testing::ErrorOf([] { ToAnsi(u"ab\u0416c", "password"); });
  EXPECT_NE(raised.number, 0);
  EXPECT_EQ(raised.message, same.message);
  EXPECT_EQ(raised.number, same.number);
}

// What a cipher object keyed with a password holds, as it lies in memory: each
// piece must be among the ranges wiped when the object is released.
struct KeyStateCase {
  const char* item;
  std::function<std::vector<Bytes>(const Cipher&, const std::u16string&)> key_state;
};

std::vector<Bytes> TeaKeyState(const Cipher& cipher, std::u16string_view password) {
  Bytes key = AnsiOf(password);
  key.resize(16);
  std::array<std::uint32_t, 4> words;
  for (int w = 0; w < 4; ++w) words[w] = LoadBE32(key.data() + 4 * w);
  return {MemoryOf(words), CountedOf(cipher, password)};
}

std::vector<Bytes> Rc4KeyState(const Cipher& cipher, std::u16string_view password) {
  const auto& permutation = dynamic_cast<const RC4&>(cipher).Permutation();
  return {Bytes(permutation.begin(), permutation.end()), CountedOf(cipher, password)};
}

std::vector<Bytes> SkipJackKeyState(const Cipher& cipher, std::u16string_view password) {
  const auto& step_key = dynamic_cast<const SkipJack&>(cipher).StepKey();
  Bytes first_table(256);  // the F-table keyed with the first step-key byte
  for (int x = 0; x < 256; ++x) first_table[x] = kSkipjackFTable[x ^ step_key[0]];
  return {Bytes(step_key.begin(), step_key.end()), first_table, CountedOf(cipher, password)};
}

std::vector<Bytes> GostKeyState(const Cipher& cipher, std::u16string_view password) {
  const std::array<std::uint32_t, 8> words = dynamic_cast<const Gost&>(cipher).KeyWords();
  std::array<std::uint32_t, 8> minus_one;
  for (std::size_t j = 0; j < 8; ++j) minus_one[j] = words[j] - 1;
  return {MemoryOf(words), MemoryOf(minus_one), CountedOf(cipher, password)};
}

std::vector<Bytes> DesKeyState(const Cipher& cipher, std::u16string_view password) {
  const std::array<std::uint32_t, 32> round_keys = dynamic_cast<const Des&>(cipher).RoundKeyWords();
  return {MemoryOf(round_keys), CountedOf(cipher, password)};
}

std::vector<Bytes> BlowFishKeyState(const Cipher& cipher, std::u16string_view password) {
  const BlowfishTables& tables = dynamic_cast<const BlowFish&>(cipher).Tables();
  const std::array<std::uint32_t, 18> p = tables.p;
  const std::array<std::uint32_t, 256> last_box = tables.s[3];
  return {MemoryOf(p), MemoryOf(last_box), CountedOf(cipher, password)};
}

std::vector<Bytes> CryptoApiKeyState(const Cipher& cipher, std::u16string_view password) {
  return {CountedOf(cipher, password)};
}

const KeyStateCase kKeyStates[] = {
    {"BlowFish", BlowFishKeyState}, {"Crypto API", CryptoApiKeyState},
    {"DES", DesKeyState},           {"Gost", GostKeyState},
    {"RC4", Rc4KeyState},           {"SkipJack", SkipJackKeyState},
    {"Tea", TeaKeyState},
};

std::unique_ptr<Cipher> Create(const char* item) {
  const Algorithm* algorithm = FindAlgorithm(item);
  if (algorithm == nullptr) return nullptr;
  return algorithm->create();
}

TEST(KeyState, ReleasingAKeyedObjectWipesEveryPieceOfItsKey) {
  // Long enough that no text fits a string's own small buffer.
  const std::u16string password = u"Released key \u00e9, thirty-two chars";
  for (const KeyStateCase& c : kKeyStates) {
    SCOPED_TRACE(c.item);
    std::unique_ptr<Cipher> cipher = Create(c.item);
    ASSERT_NE(cipher, nullptr);
    cipher->Key(PasswordBytes(password));
    const std::vector<Bytes> pieces = c.key_state(*cipher, password);
    WipeRecorder recorder;
    cipher.reset();
    recorder.Stop();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_TRUE(recorder.Wiped(pieces[i])) << "piece " << i << " was not wiped";
    }
  }
}

TEST(KeyState, ReKeyingWipesTheOldPasswordAndItsBytes) {
  const std::u16string old_password = u"the old password, quite long";
  for (const char* item : {"BlowFish", "RC4", "SkipJack", "Gost", "DES", "Crypto API", "Tea"}) {
    SCOPED_TRACE(item);
    std::unique_ptr<Cipher> cipher = Create(item);
    ASSERT_NE(cipher, nullptr);
    const SecretBytes old_bytes = PasswordBytes(old_password);
    const SecretBytes new_bytes = PasswordBytes(u"the new one");
    WipeRecorder recorder;
    cipher->Key(old_bytes);
    cipher->Key(new_bytes);
    recorder.Stop();
    // The object's own copy of the old password's bytes is wiped, not
    // overwritten in place by the shorter new one.
    EXPECT_TRUE(recorder.Wiped(CountedOf(*cipher, old_password)));
  }
}

TEST(KeyState, Rc4WipesItsWorkingCopyOfThePermutationAfterEveryOperation) {
  RC4 cipher;
  cipher.Key(PasswordBytes(u"stream key"));
  std::array<std::uint32_t, 256> widened;
  std::copy(cipher.Permutation().begin(), cipher.Permutation().end(), widened.begin());
  WipeRecorder recorder;
  Bytes empty;
  cipher.EncryptByte(empty);
  EXPECT_TRUE(recorder.Wiped(MemoryOf(widened)));
}

// A stream keeps its own copy of the key state it runs on; releasing the
// stream wipes that copy, also after the object it came from is gone.
TEST(KeyState, ReleasingAStreamWipesItsCopyOfTheKey) {
  const std::u16string password = u"Stream key \u00e9, long enough for the heap";
  const auto widened_permutation = [](const Cipher& cipher, const std::u16string&) {
    const auto& permutation = dynamic_cast<const RC4&>(cipher).Permutation();
    std::array<std::uint32_t, 256> widened;
    std::copy(permutation.begin(), permutation.end(), widened.begin());
    return std::vector<Bytes>{MemoryOf(widened)};
  };
  const auto first_keyed_table = [](const Cipher& cipher, const std::u16string& text) {
    return std::vector<Bytes>{SkipJackKeyState(cipher, text)[1]};
  };
  const KeyStateCase cases[] = {
      {"BlowFish", BlowFishKeyState},  {"DES", DesKeyState},
      {"Gost", GostKeyState},          {"RC4", widened_permutation},
      {"SkipJack", first_keyed_table}, {"Tea", TeaKeyState},
  };
  for (const KeyStateCase& c : cases) {
    SCOPED_TRACE(c.item);
    std::unique_ptr<Cipher> cipher = Create(c.item);
    ASSERT_NE(cipher, nullptr);
    cipher->Key(PasswordBytes(password));
    std::vector<Bytes> pieces = c.key_state(*cipher, password);
    // The stream holds no password.
    std::erase(pieces, CountedOf(*cipher, password));
    std::unique_ptr<StreamTransform> stream = cipher->EncryptStream(100);
    cipher.reset();
    WipeRecorder recorder;
    stream.reset();
    recorder.Stop();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_TRUE(recorder.Wiped(pieces[i])) << "piece " << i << " was not wiped";
    }
  }
}

}  // namespace
}  // namespace encdec
