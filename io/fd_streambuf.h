#pragma once

#include <array>
#include <streambuf>
#include <string>

namespace encdec {

// Stream buffers straight over a file descriptor, raw bytes both ways. A read
// or write the system refuses throws an Error carrying the system's message,
// so that a failing standard stream is never taken for an empty or finished one.
// A read or write that a stop signal interrupts throws Cancelled (see
// interrupt.h).
class FdInputBuf : public std::streambuf {
 public:
  FdInputBuf(int fd, std::string name);

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* out, std::streamsize count) override;

 private:
  std::streamsize ReadSome(char* out, std::streamsize count);

  int fd_;
  std::string name_;
  bool ended_ = false;
  std::array<char, 65536> buffer_;
};

class FdOutputBuf : public std::streambuf {
 public:
  FdOutputBuf(int fd, std::string name);
  ~FdOutputBuf() override;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  void WriteFully(const char* data, std::streamsize count);
  void FlushBuffer();

  int fd_;
  std::string name_;
  std::array<char, 65536> buffer_;
};

}  // namespace encdec
