#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace encdec::app::gui {

// An X server of its own (Xvfb, on a display number it picks) with a window
// manager (openbox) running on it, for as long as the object lives. When
// either program is missing or does not start, Ready() is false and Problem()
// says why.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ready() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }
  // The DISPLAY value for programs that are to use it, ":N".
  const std::string& Display() const { return display_; }

 private:
  void StartServer();
  void StartWindowManager();

  std::string problem_;
  std::string display_;
  std::filesystem::path folder_;
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
};

// Whether a program of this name is on the PATH.
bool OnPath(const std::string& program);

}  // namespace encdec::app::gui
