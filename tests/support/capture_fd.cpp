/*
 * Points a descriptor at a temporary file until Finish restores it and reads the file back; the
 * text is kept, so repeated calls, including the destructor's, are harmless.
 */
#include "tests/support/capture_fd.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace lum_test {

CaptureFd::CaptureFd(int fd) : fd_(fd) {
  fflush(nullptr);
  FILE* scratch = tmpfile();
  // The duplicate keeps the file alive after fclose, which would otherwise delete it.
  file_ = scratch ? dup(fileno(scratch)) : -1;
  if (scratch) fclose(scratch);
  saved_ = dup(fd_);
  if (file_ < 0 || saved_ < 0 || dup2(file_, fd_) < 0) ADD_FAILURE() << "cannot capture fd " << fd_;
}

CaptureFd::~CaptureFd() { Finish(); }

std::string CaptureFd::Finish() {
  if (finished_) return text_;
  finished_ = true;
  // Buffered stdio output must reach the file before fd_ is switched back.
  fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  off_t size = lseek(file_, 0, SEEK_END);
  text_.resize(size > 0 ? static_cast<size_t>(size) : 0);
  if (size > 0 && pread(file_, text_.data(), text_.size(), 0) != size) ADD_FAILURE() << "short read";
  close(file_);
  return text_;
}

}  // namespace lum_test
