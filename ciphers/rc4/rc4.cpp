#include "ciphers/rc4/rc4.h"

#include <algorithm>
#include <utility>

#include "cipher/codepage.h"
#include "cipher/error.h"

namespace encdec {

void Rc4Stream::Apply(std::uint8_t* data, std::size_t n) {
  std::uint8_t i = i_, j = j_;
  for (std::size_t o = 0; o < n; ++o) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s_[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s_[j];
    s_[i] = sj;
    s_[j] = si;
    data[o] ^= s_[static_cast<std::uint8_t>(si + sj)];
  }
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

void RC4::TransformBytes(Bytes& buffer, const std::u16string& password, Direction) {
  ApplyPassword(password);
  Rc4Stream stream(permutation_);
  const auto total = static_cast<std::int64_t>(buffer.size());
  ProgressTracker progress(total, progress_handler());
  for (std::int64_t o = 0; o < total;) {
    // Run uninterrupted up to the position whose progress step reports.
    const std::int64_t stop = std::min(progress.NextReportAt(o), total - 1);
    stream.Apply(buffer.data() + o, static_cast<std::size_t>(stop - o + 1));
    progress.Step(stop);
    o = stop + 1;
  }
  progress.Finish();
}

}  // namespace encdec
