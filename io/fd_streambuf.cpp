#include "io/fd_streambuf.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "io/fd.h"

namespace encdec {
FdInputBuf::FdInputBuf(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

std::streamsize FdInputBuf::ReadSome(char* out, std::streamsize count) {
  // Once the input has ended it stays ended: on a terminal, one Ctrl-D ends
  // the typed input, without a second read waiting for another.
  if (ended_) return 0;
  const std::size_t got = encdec::ReadSome(
      fd_, {reinterpret_cast<std::uint8_t*>(out), static_cast<std::size_t>(count)}, name_);
  ended_ = got == 0;
  return static_cast<std::streamsize>(got);
}

FdInputBuf::int_type FdInputBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::streamsize got = ReadSome(buffer_.data(), buffer_.size());
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize FdInputBuf::xsgetn(char* out, std::streamsize count) {
  // What is buffered first, then large reads straight into the caller's memory.
  std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
  std::memcpy(out, gptr(), static_cast<std::size_t>(done));
  gbump(static_cast<int>(done));
  while (done < count) {
    const std::streamsize got = ReadSome(out + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

FdOutputBuf::FdOutputBuf(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutputBuf::~FdOutputBuf() {
  try {
    FlushBuffer();
  } catch (const std::exception&) {
    // Too late to report; callers that care flush before.
  }
}

void FdOutputBuf::WriteFully(const char* data, std::streamsize count) {
  encdec::WriteFully(
      fd_, {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(count)}, name_);
}

void FdOutputBuf::FlushBuffer() {
  const std::streamsize pending = pptr() - pbase();
  // Emptied before writing, so a failed write is not attempted again.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  WriteFully(buffer_.data(), pending);
}

FdOutputBuf::int_type FdOutputBuf::overflow(int_type ch) {
  FlushBuffer();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize FdOutputBuf::xsputn(const char* data, std::streamsize count) {
  if (count == 0) return 0;  // data may be null then
  if (count <= epptr() - pptr()) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }
  FlushBuffer();
  WriteFully(data, count);
  return count;
}

int FdOutputBuf::sync() {
  FlushBuffer();
  return 0;
}

}  // namespace encdec
