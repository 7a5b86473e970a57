#pragma once

#include <streambuf>
#include <string>

namespace encdec::cli {

// A stream buffer that gives back bytes already read from another one (its
// start, read to tell what it holds) and then the rest of that one.
class ReplayInput : public std::streambuf {
 public:
  ReplayInput(std::string start, std::streambuf& rest);

 protected:
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* out, std::streamsize count) override;
  std::streamsize showmanyc() override;

 private:
  std::string start_;
  std::streambuf& rest_;
};

}  // namespace encdec::cli
