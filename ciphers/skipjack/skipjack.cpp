#include "ciphers/skipjack/skipjack.h"

#include "ciphers/skipjack/skipjack_ftable.h"
#include "error/error.h"

namespace encdec {
namespace {

// The four keyed F-tables of one step, in the order of its key bytes.
struct StepTables {
  const std::uint8_t* t0;
  const std::uint8_t* t1;
  const std::uint8_t* t2;
  const std::uint8_t* t3;
};

// The G permutation (a four-round byte Feistel) and its inverse on a 16-bit word.
inline std::uint32_t G(const StepTables& s, std::uint32_t w) noexcept {
  std::uint32_t high = w >> 8, low = w & 0xff;
  high ^= s.t0[low];
  low ^= s.t1[high];
  high ^= s.t2[low];
  low ^= s.t3[high];
  return high << 8 | low;
}

inline std::uint32_t GInverse(const StepTables& s, std::uint32_t w) noexcept {
  std::uint32_t high = w >> 8, low = w & 0xff;
  low ^= s.t3[high];
  high ^= s.t2[low];
  low ^= s.t1[high];
  high ^= s.t0[low];
  return high << 8 | low;
}

// The four words of kBlocks independent blocks, word by word, so that one
// step runs over all blocks with the step's tables loaded once.
template <std::size_t kBlocks>
using Lane = std::uint32_t[kBlocks];

// One step on the words in the roles (a, b, c, d) = (w1, w2, w3, w4). The new
// words are left in place so that the next step sees them in the roles
// (d, a, b, c): rule A makes a = G(a) and d = G(a) ^ d ^ counter; rule B makes
// b = a ^ b ^ counter and a = G(a). No word is moved.
template <bool kRuleA, std::size_t kBlocks>
inline void Step(const StepTables& s, std::uint32_t counter, Lane<kBlocks>& a, Lane<kBlocks>& b,
                 Lane<kBlocks>& d) noexcept {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if constexpr (kRuleA) {
      a[i] = G(s, a[i]);
      d[i] ^= a[i] ^ counter;
    } else {
      b[i] ^= a[i] ^ counter;
      a[i] = G(s, a[i]);
    }
  }
}

// Undoes one step whose output is in the roles (a, b, c, d); the words it
// restores are then in the roles (b, c, d, a).
template <bool kRuleA, std::size_t kBlocks>
inline void UndoStep(const StepTables& s, std::uint32_t counter, Lane<kBlocks>& a, Lane<kBlocks>& b,
                     Lane<kBlocks>& c) noexcept {
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if constexpr (kRuleA) {
      a[i] ^= b[i] ^ counter;
      b[i] = GInverse(s, b[i]);
    } else {
      b[i] = GInverse(s, b[i]);
      c[i] ^= b[i] ^ counter;
    }
  }
}

template <std::size_t kBlocks>
struct Words {
  Lane<kBlocks> w1, w2, w3, w4;

  void Load(const std::uint32_t* words) noexcept {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      w1[i] = words[2 * i] >> 16;
      w2[i] = words[2 * i] & 0xffff;
      w3[i] = words[2 * i + 1] >> 16;
      w4[i] = words[2 * i + 1] & 0xffff;
    }
  }
  void Store(std::uint32_t* words) const noexcept {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      words[2 * i] = w1[i] << 16 | w2[i];
      words[2 * i + 1] = w3[i] << 16 | w4[i];
    }
  }
};

// The keyed tables of every step: tables + offsets[4k + j] is the F-table
// XORed into its index with step k's key byte j.
class Schedule {
 public:
  Schedule(const std::uint8_t* tables, const std::uint32_t* offsets)
      : tables_(tables), offsets_(offsets) {}

  StepTables operator[](int k) const noexcept {
    const std::uint32_t* o = offsets_ + 4 * k;
    return {tables_ + o[0], tables_ + o[1], tables_ + o[2], tables_ + o[3]};
  }

  // Eight steps of one rule from step `first` on; the roles return to
  // (w1, w2, w3, w4) after every four steps.
  template <bool kRuleA, std::size_t kBlocks>
  void Encrypt8(int first, Words<kBlocks>& w) const noexcept {
    for (int k = first; k < first + 8; k += 4) {
      Step<kRuleA>((*this)[k], k + 1, w.w1, w.w2, w.w4);
      Step<kRuleA>((*this)[k + 1], k + 2, w.w4, w.w1, w.w3);
      Step<kRuleA>((*this)[k + 2], k + 3, w.w3, w.w4, w.w2);
      Step<kRuleA>((*this)[k + 3], k + 4, w.w2, w.w3, w.w1);
    }
  }

  // Undoes the eight steps of one rule from step `first` + 7 down to `first`.
  template <bool kRuleA, std::size_t kBlocks>
  void Decrypt8(int first, Words<kBlocks>& w) const noexcept {
    for (int k = first + 7; k > first; k -= 4) {
      UndoStep<kRuleA>((*this)[k], k + 1, w.w1, w.w2, w.w3);
      UndoStep<kRuleA>((*this)[k - 1], k, w.w2, w.w3, w.w4);
      UndoStep<kRuleA>((*this)[k - 2], k - 1, w.w3, w.w4, w.w1);
      UndoStep<kRuleA>((*this)[k - 3], k - 2, w.w4, w.w1, w.w2);
    }
  }

  template <std::size_t kBlocks>
  void Encrypt(Words<kBlocks>& w) const noexcept {
    Encrypt8<true>(0, w);
    Encrypt8<false>(8, w);
    Encrypt8<true>(16, w);
    Encrypt8<false>(24, w);
  }

  template <std::size_t kBlocks>
  void Decrypt(Words<kBlocks>& w) const noexcept {
    Decrypt8<false>(24, w);
    Decrypt8<true>(16, w);
    Decrypt8<false>(8, w);
    Decrypt8<true>(0, w);
  }

 private:
  const std::uint8_t* tables_;
  const std::uint32_t* offsets_;
};

}  // namespace

SkipjackBlock::SkipjackBlock(const std::array<std::uint8_t, kStepKeyLength>& step_key) {
  constexpr std::uint32_t kUnassigned = 0xffffffff;
  SecretArray<std::uint32_t, 256> offset_of_byte;  // tells which bytes the key holds
  offset_of_byte.fill(kUnassigned);
  for (std::size_t i = 0; i < kStepKeyLength; ++i) {
    const std::uint8_t key_byte = step_key[i];
    if (offset_of_byte[key_byte] == kUnassigned) {
      offset_of_byte[key_byte] = static_cast<std::uint32_t>(keyed_tables_.size());
      for (unsigned x = 0; x < 256; ++x) keyed_tables_.push_back(kSkipjackFTable[x ^ key_byte]);
    }
    table_offset_[i] = offset_of_byte[key_byte];
  }
}

SkipJack::SkipJack() = default;

void SkipJack::MakeKey(PasswordView password) {
  if (password.empty()) {
    throw OwnError("Invalid key given to SkipJack encryption or decryption (Zero Length)");
  }
  for (std::size_t i = 0; i < kStepKeyLength; ++i) step_key_[i] = password[i % password.size()];
  block_ = SkipjackBlock(step_key_);  // the old key's tables are wiped as they go
}

void SkipjackBlock::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t block[2] = {left, right};
  Words<1> w;
  w.Load(block);
  Schedule(keyed_tables_.data(), table_offset_.data()).Encrypt(w);
  w.Store(block);
  left = block[0];
  right = block[1];
}

void SkipjackBlock::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const noexcept {
  std::uint32_t block[2] = {left, right};
  DecryptInterleaved<1>(block);
  left = block[0];
  right = block[1];
}

template <std::size_t kBlocks>
void SkipjackBlock::DecryptInterleaved(std::uint32_t* words) const noexcept {
  Words<kBlocks> w;
  w.Load(words);
  Schedule(keyed_tables_.data(), table_offset_.data()).Decrypt(w);
  w.Store(words);
}

// A single block's steps form long dependency chains through the table loads;
// eight blocks side by side keep the load units busy (measured best of 1 to 12).
void SkipjackBlock::DecryptBlocks(std::uint32_t* words, std::size_t count) const noexcept {
  constexpr std::size_t kInterleave = 8;
  std::size_t done = 0;
  for (; done + kInterleave <= count; done += kInterleave) {
    DecryptInterleaved<kInterleave>(words + 2 * done);
  }
  for (; done < count; ++done) DecryptInterleaved<1>(words + 2 * done);
}

void SkipJack::TransformBytes(Bytes& buffer, PasswordView password, Direction dir) {
  if (dir == Direction::kDecrypt && buffer.size() % 2 != 0) {
    ApplyPassword(password);
    throw SubscriptOutOfRangeError(ErrorKind::kWrongKeyOrDamaged);
  }
  ContainerCipher::TransformBytes(buffer, password, dir);
}

}  // namespace encdec
