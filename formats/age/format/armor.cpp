/*
 * Writes and reads age's ASCII armor as streams. The writer gathers 48-byte groups into 64-column
 * base64 lines in a string and hands that string to the sink once it reaches 64 KiB, and again at
 * the end of every call. The reader is a state machine running through leading whitespace, the
 * BEGIN line, body lines, the END line and trailing whitespace. It decodes body lines into a fixed
 * buffer flushed in the same batches and joins lines split across inputs in line_, bounded by
 * kMaxLine.
 */
#include "formats/age/format/armor.h"

#include <algorithm>

#include "error/error.h"
#include "formats/age/format/base64.h"

namespace encdec::age {
namespace {

constexpr std::size_t kLineColumns = 64;
// 48 bytes encode to exactly 64 base64 characters (48 / 3 × 4), so full lines never carry padding.
constexpr std::size_t kLineBytes = 48;
constexpr std::size_t kOutBatch = std::size_t{64} << 10;
// Longer than any line a valid armor has (the BEGIN line and CR LF).
constexpr std::size_t kMaxLine = 80;

Error ArmorError(const std::string& what) {
  return OwnError("The age armor is malformed: " + what +
                  ". The file was damaged, perhaps by an editor or a transfer in text mode.");
}

}  // namespace

bool IsArmorWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

ArmorWriter::ArmorWriter() {
  // Room for a batch, the line that pushes past it and the final lines, so appends within one
  // flush need not reallocate.
  out_.reserve(kOutBatch + 2 * kLineColumns + kArmorEnd.size());
}

void ArmorWriter::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  if (!started_) {
    out_.append(kArmorBegin).push_back('\n');
    started_ = true;
  }
  while (!input.empty()) {
    // A full line is encoded straight from the input when no bytes are pending.
    if (pending_size_ == 0 && input.size() >= kLineBytes) {
      const std::size_t at = out_.size();
      out_.resize(at + kLineColumns + 1);
      EncodeBase64Into(input.first(kLineBytes), out_.data() + at, Padding::kPadded);
      out_.back() = '\n';
      input = input.subspan(kLineBytes);
    } else {
      const std::size_t take = std::min(input.size(), kLineBytes - pending_size_);
      std::copy_n(input.begin(), take, pending_ + pending_size_);
      pending_size_ += take;
      input = input.subspan(take);
      // An incomplete line stays in pending_ for the next Update or for Finish.
      if (pending_size_ < kLineBytes) break;
      const std::size_t at = out_.size();
      out_.resize(at + kLineColumns + 1);
      EncodeBase64Into({pending_, kLineBytes}, out_.data() + at, Padding::kPadded);
      out_.back() = '\n';
      pending_size_ = 0;
    }
    if (out_.size() >= kOutBatch) Flush(sink);
  }
  // Output is flushed at the end of every call; only the pending bytes carry over.
  Flush(sink);
}

void ArmorWriter::Finish(const ByteSink& sink) {
  // Finish with no Update still writes the BEGIN and END lines, the armor of an empty input.
  if (!started_) out_.append(kArmorBegin).push_back('\n');
  if (pending_size_ > 0) {
    // The last, short line is padded. Example: 5 pending bytes become 8 characters ending in one
    // '='.
    out_.append(EncodeBase64({pending_, pending_size_}, Padding::kPadded)).push_back('\n');
    pending_size_ = 0;
  }
  out_.append(kArmorEnd).push_back('\n');
  Flush(sink);
}

void ArmorWriter::Flush(const ByteSink& sink) {
  if (out_.empty()) return;
  sink({reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()});
  out_.clear();
}

// A batch plus one line's decoded bytes: ParseBodyLine decodes up to 48 bytes while out_size_ is
// still below kOutBatch.
ArmorReader::ArmorReader() : out_(kOutBatch + kLineBytes) {}

void ArmorReader::Update(std::span<const std::uint8_t> input, const ByteSink& sink) {
  std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  while (!text.empty()) {
    if (state_ == State::kLeading || state_ == State::kTrailing) {
      const std::size_t end = text.find_first_not_of(" \t\r\n");
      if (end == std::string_view::npos) return;
      // After the END line, any byte other than whitespace is an error.
      if (state_ == State::kTrailing) {
        throw ArmorError("there is data after the END line");
      }
      text.remove_prefix(end);
      state_ = State::kBegin;
    }
    const std::size_t end = text.find('\n');
    if (line_.empty() && end != std::string_view::npos) {
      // The common case: a whole line within the input, parsed where it is.
      ParseLine(text.substr(0, end), sink);
    } else {
      const std::string_view piece = text.substr(0, end);
      // The limit counts the bytes already held, so a line with no LF cannot grow without bound
      // across calls.
      if (line_.size() + piece.size() > kMaxLine) throw ArmorError("a line is too long");
      line_.append(piece);
      if (end == std::string_view::npos) break;
      ParseLine(line_, sink);
      line_.clear();
    }
    text.remove_prefix(end + 1);
  }
  Flush(sink);
}

void ArmorReader::Finish(const ByteSink& sink) {
  // An END line with no final line feed is accepted this way.
  if (!line_.empty()) {  // the last line has no line end
    ParseLine(line_, sink);
    line_.clear();
  }
  if (state_ == State::kLeading) throw ArmorError("it is empty");
  if (state_ != State::kTrailing) throw ArmorError("the END line is missing (is it truncated?)");
  Flush(sink);
}

void ArmorReader::ParseLine(std::string_view line, const ByteSink& sink) {
  // Dropping one trailing CR makes CRLF line ends read as LF.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  switch (state_) {
    case State::kBegin:
      if (line != kArmorBegin)
        throw ArmorError("the first line is not " + std::string(kArmorBegin));
      state_ = State::kBody;
      break;
    case State::kBody:
      if (line == kArmorEnd) {
        state_ = State::kTrailing;
        // Decoded bytes are flushed as soon as the END line is seen.
        Flush(sink);
        break;
      }
      ParseBodyLine(line);
      if (out_size_ >= kOutBatch) Flush(sink);
      break;
    case State::kLeading:
    case State::kTrailing:
      break;
  }
}

void ArmorReader::ParseBodyLine(std::string_view line) {
  ++lines_;
  // Once a short or padded line has ended the body, any further body line, rather than END, is an
  // error.
  if (body_ended_) {
    throw ArmorError("line " + std::to_string(lines_ + 1) + " follows a short or padded line");
  }
  if (line.empty()) throw ArmorError("line " + std::to_string(lines_ + 1) + " is empty");
  if (line.size() > kLineColumns) {
    throw ArmorError("line " + std::to_string(lines_ + 1) + " is longer than 64 columns");
  }
  const std::optional<std::size_t> size =
      DecodeBase64Into(line, out_.data() + out_size_, Padding::kPadded);
  if (!size) {
    throw ArmorError("line " + std::to_string(lines_ + 1) + " is not canonical padded base64");
  }
  out_size_ += *size;
  // Example: a 64-column line ending in '=' also ends the body, as does any line shorter than 64
  // columns.
  body_ended_ = line.size() < kLineColumns || line.back() == '=';
}

void ArmorReader::Flush(const ByteSink& sink) {
  if (out_size_ == 0) return;
  sink({out_.data(), out_size_});
  out_size_ = 0;
}

}  // namespace encdec::age
