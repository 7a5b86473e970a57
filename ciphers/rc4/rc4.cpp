#include "ciphers/rc4/rc4.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "cipher/codepage.h"
#include "cipher/error.h"

namespace encdec {

Rc4Stream::Rc4Stream(const std::array<std::uint8_t, 256>& permutation) {
  std::copy(permutation.begin(), permutation.end(), s_.begin());
}

void Rc4Stream::Apply(std::uint8_t* data, std::size_t n) {
  static_assert(std::endian::native == std::endian::little);
  std::uint32_t* s = s_.data();
  std::uint32_t i = i_, j = j_;
  // S[i + 1] is loaded before this step's swap is stored, which breaks the
  // chain from store to load; when j is that index the swap put S[i] there.
  std::uint32_t si = s[(i + 1) & 0xFF];
  auto next = [&]() -> std::uint64_t {
    i = (i + 1) & 0xFF;
    j = (j + si) & 0xFF;
    const std::uint32_t sj = s[j];
    const std::uint32_t after = (i + 1) & 0xFF;
    const std::uint32_t si_next = s[after];
    s[i] = sj;
    s[j] = si;
    const std::uint32_t out = s[(si + sj) & 0xFF];
    si = after == j ? si : si_next;
    return out;
  };
  std::size_t o = 0;
  // Eight key-stream bytes make one word, XORed in a single step.
  for (; o + 8 <= n; o += 8) {
    std::uint64_t stream = 0;
    for (int k = 0; k < 8; ++k) stream |= next() << (8 * k);
    std::uint64_t word;
    std::memcpy(&word, data + o, 8);
    word ^= stream;
    std::memcpy(data + o, &word, 8);
  }
  for (; o < n; ++o) data[o] ^= static_cast<std::uint8_t>(next());
  i_ = i;
  j_ = j;
}

void RC4::Key(const std::u16string& New_Value) {
  if (New_Value == key_text_) return;
  const Bytes key = ToAnsi(New_Value, "password");
  key_text_ = New_Value;
  for (int i = 0; i < 256; ++i) permutation_[i] = static_cast<std::uint8_t>(i);
  // An empty key leaves the identity permutation and fails, as the cycle over
  // zero key bytes cannot be formed.
  if (key.empty()) throw DivisionByZeroError();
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

class Rc4FileStream final : public StreamTransform {
 public:
  Rc4FileStream(const std::array<std::uint8_t, 256>& permutation, std::uint64_t input_size,
                const ProgressHandler& handler)
      : stream_(permutation),
        input_(input_size),
        progress_(static_cast<std::int64_t>(input_size), handler) {}

  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override {
    input_.Take(input.size());
    while (!input.empty()) {
      const std::size_t n = std::min(input.size(), kStreamChunk);
      buffer_.assign(input.begin(), input.begin() + n);
      ApplyWithProgress(stream_, buffer_.data(), n, progress_, offset_);
      offset_ += static_cast<std::int64_t>(n);
      sink(buffer_);
      input = input.subspan(n);
    }
  }
  void Finish(const ByteSink&) override {
    input_.RequireEnd();
    progress_.Finish();
  }

 private:
  Rc4Stream stream_;
  InputMeter input_;
  ProgressTracker progress_;
  std::int64_t offset_ = 0;
  Bytes buffer_;
};

}  // namespace

void RC4::TransformBytes(Bytes& buffer, const std::u16string& password, Direction) {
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
