#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "contract/stream.h"

namespace encdec::age {

inline constexpr std::string_view kArmorBegin = "-----BEGIN AGE ENCRYPTED FILE-----";
inline constexpr std::string_view kArmorEnd = "-----END AGE ENCRYPTED FILE-----";

bool IsArmorWhitespace(char c);

// Wraps bytes in the ASCII armor: the BEGIN line, padded base64 in lines of
// 64 columns, the END line, all ending in LF.
class ArmorWriter final : public StreamTransform {
 public:
  ArmorWriter();
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override;
  void Finish(const ByteSink& sink) override;

 private:
  void Flush(const ByteSink& sink);

  std::uint8_t pending_[48];  // the bytes of a line not yet complete
  std::size_t pending_size_ = 0;
  std::string out_;
  bool started_ = false;
};

// Unwraps the ASCII armor strictly: whitespace only before the BEGIN line and
// after the END line; LF or CRLF line ends; every base64 line 64 columns but
// the last, which is not empty; canonical base64 with its padding. Throws Error
// naming the fault.
class ArmorReader final : public StreamTransform {
 public:
  ArmorReader();
  void Update(std::span<const std::uint8_t> input, const ByteSink& sink) override;
  void Finish(const ByteSink& sink) override;

 private:
  enum class State { kLeading, kBegin, kBody, kTrailing };
  void ParseLine(std::string_view line, const ByteSink& sink);
  void ParseBodyLine(std::string_view line);
  void Flush(const ByteSink& sink);

  State state_ = State::kLeading;
  std::string line_;
  bool body_ended_ = false;  // a short or padded line was the last one allowed
  std::size_t lines_ = 0;
  Bytes out_;
  std::size_t out_size_ = 0;
};

}  // namespace encdec::age
