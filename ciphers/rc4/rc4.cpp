#include "ciphers/rc4/rc4.h"

#include <algorithm>
#include <utility>

#include "error/error.h"

namespace encdec {

namespace {

// Key-stream bytes per unrolled run. It divides 256, so a run that starts
// where i + 1 is a multiple of it reaches S[i + 1] .. S[i + kRun] without
// wrapping and addresses them at fixed offsets.
constexpr std::uint32_t kRun = 32;

// One step of the generator; returns the key-stream byte.
inline std::uint8_t Step(std::uint32_t* s, std::uint32_t& i, std::uint32_t& j) {
  i = (i + 1) & 0xFF;
  const std::uint32_t si = s[i];
  j = (j + si) & 0xFF;
  const std::uint32_t sj = s[j];
  s[i] = sj;
  s[j] = si;
  return static_cast<std::uint8_t>(s[(si + sj) & 0xFF]);
}

// Step K of a run; run points at S[first], the entry i takes at step 0. si
// holds S[i] on entry and S[i + 1] on exit; j is kept unmasked so that the
// chain from one step to the next is a single add.
template <std::uint32_t K>
inline void RunStep(std::uint32_t* s, std::uint32_t* run, std::uint32_t first, std::uint32_t& j,
                    std::uint32_t& si, std::uint8_t* data) {
  j += si;
  const std::uint32_t jx = j & 0xFF;
  const std::uint32_t sj = s[jx];
  // S[i + 1] is loaded before the swap is stored, which keeps the next step
  // from waiting on the store.
  constexpr bool kLast = K + 1 == kRun;
  const std::uint32_t after = kLast ? (first + kRun) & 0xFF : first + K + 1;
  std::uint32_t si_next = kLast ? s[after] : run[K + 1];
  run[K] = sj;
  s[jx] = si;
  data[K] ^= static_cast<std::uint8_t>(s[(si + sj) & 0xFF]);
  // When j is i + 1 the swap has just changed that entry: read it again. The
  // volatile read keeps this rare case a branch; a conditional move would put
  // the comparison on every step's critical path.
  if (jx == after) [[unlikely]] {
    si_next = *static_cast<volatile const std::uint32_t*>(&s[after]);
  }
  si = si_next;
}

template <std::uint32_t... K>
inline void Run(std::uint32_t* s, std::uint32_t first, std::uint32_t& j, std::uint32_t& si,
                std::uint8_t* data, std::integer_sequence<std::uint32_t, K...>) {
  std::uint32_t* run = s + first;
  (RunStep<K>(s, run, first, j, si, data), ...);
}

}  // namespace

Rc4Stream::Rc4Stream(const std::array<std::uint8_t, 256>& permutation) {
  std::copy(permutation.begin(), permutation.end(), s_.begin());
}

void Rc4Stream::Apply(std::uint8_t* data, std::size_t n) {
  std::uint32_t* s = s_.data();
  std::uint32_t i = i_, j = j_;
  std::size_t o = 0;
  for (; o < n && (i + 1) % kRun != 0; ++o) data[o] ^= Step(s, i, j);
  if (n - o >= kRun) {
    std::uint32_t si = s[(i + 1) & 0xFF];
    for (; n - o >= kRun; o += kRun) {
      Run(s, (i + 1) & 0xFF, j, si, data + o, std::make_integer_sequence<std::uint32_t, kRun>());
      i = (i + kRun) & 0xFF;
    }
    j &= 0xFF;
  }
  for (; o < n; ++o) data[o] ^= Step(s, i, j);
  i_ = i;
  j_ = j;
}

void RC4::MakeKey(PasswordView key) {
  for (int i = 0; i < 256; ++i) permutation_[i] = static_cast<std::uint8_t>(i);
  // An empty key leaves the identity permutation and fails, as the cycle over
  // zero key bytes cannot be formed.
  if (key.empty()) {
    KeyWasReset();
    throw DivisionByZeroError();
  }
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + permutation_[i] + key[i % key.size()]);
    std::swap(permutation_[i], permutation_[j]);
  }
}

namespace {

// XORs n bytes at container position offset, taking the progress step at the
// positions that report and running uninterrupted in between.
void ApplyWithProgress(Rc4Stream& stream, std::uint8_t* data, std::size_t n,
                       ProgressTracker& progress, std::int64_t offset) {
  const std::int64_t end = offset + static_cast<std::int64_t>(n);
  for (std::int64_t o = offset; o < end;) {
    const std::int64_t stop = std::min(progress.NextReportAt(o), end - 1);
    stream.Apply(data + (o - offset), static_cast<std::size_t>(stop - o + 1));
    progress.Step(stop);
    o = stop + 1;
  }
}

// The key stream from the stream's own copy of the permutation, XORed over
// each piece in place.
class Rc4FileStream final : public StreamTransform {
 public:
  Rc4FileStream(const std::array<std::uint8_t, 256>& permutation, std::uint64_t input_size,
                ProgressHandler handler)
      : StreamTransform(input_size),
        stream_(permutation),
        sized_(input_size != kUnknownSize),
        progress_(sized_ ? static_cast<std::int64_t>(input_size) : 0, std::move(handler)) {}

 private:
  void TransformPiece(StreamBuffer& piece) override {
    const std::span<std::uint8_t> data = piece.Data();
    // Input of unknown length has no percentage to report until it ends.
    if (sized_) {
      ApplyWithProgress(stream_, data.data(), data.size(), progress_, offset_);
    } else {
      stream_.Apply(data.data(), data.size());
    }
    offset_ += static_cast<std::int64_t>(data.size());
  }
  void FinishInto(StreamBuffer&) override { progress_.Finish(); }

  Rc4Stream stream_;
  bool sized_;
  ProgressTracker progress_;
  std::int64_t offset_ = 0;
};

}  // namespace

void RC4::TransformBytes(Bytes& buffer, PasswordView password, Direction) {
  ApplyPassword(password);
  Rc4Stream stream(permutation_);
  ProgressTracker progress(static_cast<std::int64_t>(buffer.size()), progress_handler());
  ApplyWithProgress(stream, buffer.data(), buffer.size(), progress, 0);
  progress.Finish();
}

std::unique_ptr<StreamTransform> RC4::MakeStream(Direction, std::uint64_t input_size) {
  return std::make_unique<Rc4FileStream>(permutation_, input_size, progress_handler());
}

}  // namespace encdec
