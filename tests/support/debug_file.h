// A fixture for tests of debug lines: keeps g_lumDbgInfo as the test found
// it, and can send the lines to a temporary file in file mode.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "lum_debug.h"

namespace lum_test {

class DebugFileTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = g_lumDbgInfo; }
  void TearDown() override {
    g_lumDbgInfo = saved_;
    if (file_ != nullptr) fclose(file_);
  }

  // Sends debug lines to a fresh temporary file.
  void UseFile() {
    file_ = tmpfile();
    ASSERT_NE(file_, nullptr);
    g_lumDbgInfo.outputFile = file_;
    g_lumDbgInfo.outputMode = LumDbgOutputModeFile;
  }

  // True while the stream has not flushed anything to the file.
  bool FileStillEmpty() const {
    struct stat info;
    return fstat(fileno(file_), &info) == 0 && info.st_size == 0;
  }

  // Everything written to the file so far.
  std::string FileText() {
    fflush(file_);
    rewind(file_);
    std::string text;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, n);
    return text;
  }

  FILE* file_ = nullptr;

 private:
  LumDbgInfo saved_;
};

}  // namespace lum_test
