/*
 * Exposes descriptors 0 and 1 as streams over raw buffers, reads one-line secrets from a
 * descriptor or a file, and forwards stop-signal handling and the umask read to io/ helpers. The
 * buffers live behind a pointer, and the streams are built over them.
 */
#include "jobs/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "io/descriptors.h"
#include "io/destination.h"
#include "io/fd.h"
#include "io/fd_streambuf.h"
#include "io/interrupt.h"
#include "text/shown_name.h"

namespace encdec {

// buffers_ must be declared before in_ and out_, because their constructors take these buffers'
// addresses.
struct ProcessStreams::Buffers {
  FdInputBuf in{STDIN_FILENO, "standard input"};
  FdOutputBuf out{STDOUT_FILENO, "standard output"};
};

ProcessStreams::ProcessStreams()
    : buffers_(std::make_unique<Buffers>()), in_(&buffers_->in), out_(&buffers_->out) {}

// The output buffer writes what it still holds when it is destroyed.
ProcessStreams::~ProcessStreams() = default;

std::optional<std::uint64_t> StandardInputBytesLeft() {
  return RegularFileBytesLeft(STDIN_FILENO);
}

SecretBytes ReadFirstLine(int fd, const std::string& name) {
  SecretBytes line;
  std::uint8_t byte = 0;
  // One byte per read, so nothing after the line end is taken from a pipe.
  while (ReadSome(fd, {&byte, 1}, name) == 1 && byte != '\n') {
    // Checked before each byte is added: a line of exactly kLongestSecretLine bytes is accepted,
    // and one more is refused.
    if (line.size() == kLongestSecretLine) {
      throw OwnError("the first line of " + name + " is too long");
    }
    line.push_back(byte);
  }
  // The last byte read may be the password's last, when no line end follows.
  SecureWipe(&byte, 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

SecretBytes ReadFirstLineOfFile(const std::filesystem::path& file) {
  // The descriptor is closed on success and on any exception alike.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SystemError("Cannot open", QuotedName(file), errno);
  try {
    SecretBytes line = ReadFirstLine(fd, QuotedName(file));
    ::close(fd);
    return line;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

InterruptGuard::InterruptGuard() {
  CatchStopSignals();
}

InterruptGuard::~InterruptGuard() {
  ReleaseStopSignals();
}

int StopSignal() noexcept {
  return InterruptSignal();
}

void ThrowIfStopped() {
  ThrowIfInterrupted();
}

void ReadProcessUmask() {
  (void)ProcessUmask();
}

}  // namespace encdec
