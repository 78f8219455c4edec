// Captures what is written to a file descriptor (standard error by default)
// while the object lives, for checking the host system-log stand-in.
#pragma once

#include <string>

namespace lum_test {

class CaptureFd {
 public:
  explicit CaptureFd(int fd = 2);
  ~CaptureFd();
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;

  // Everything written since construction; stops the capture.
  std::string Finish();

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
  bool finished_ = false;
};

}  // namespace lum_test
