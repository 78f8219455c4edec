// A driver context with its settings, a scratch "/data/misc/gpu/" for the
// test flavour, and byte comparison with the first difference spelled out.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lum_bin_log.h"
#include "tests/support/bin_log_bytes.h"
#include "tests/support/bin_log_testing.h"
#include "tests/support/scratch_dir.h"

namespace lum_test {

inline std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::ostringstream out;
  for (size_t i = from; i < bytes.size() && i < from + count; ++i) {
    char cell[4];
    snprintf(cell, sizeof cell, "%02x ", bytes[i]);
    out << cell;
  }
  return out.str();
}

// Equal bytes, or a failure naming the first offset that differs.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return ::testing::AssertionSuccess();
  const size_t from = i < 8 ? 0 : i - 8;
  return ::testing::AssertionFailure() << "first difference at offset " << i << " (sizes " << actual.size() << " and "
                                       << expected.size() << ")\n  actual:   ..." << Hex(actual, from, 24)
                                       << "\n  expected: ..." << Hex(expected, from, 24);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BinLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("data/misc/gpu");
    settings_.binLogChunkSize = 0;
    instance_.settings = &settings_;
    device_.instance = &instance_;
    context_.device = &device_;
  }

  // The path the library gives the log of `context` in this process.
  static std::string LogPath(const void* context) {
    char name[96];
    snprintf(name, sizeof name, "data/misc/gpu/lum_bin_log_%u_%x.bin", static_cast<unsigned>(getpid()),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)));
    return name;
  }

  // A log for context_ with definition marker `marker`.
  LumBinLog* Open(int marker = 0x40) {
    ScopedBinLogMarker forced(marker);
    return LumBinLog::Create(&context_);
  }

  // The file a live log writes (a later log of the same context in this
  // process has a name of its own).
  static std::string PathOf(const LumBinLog* log) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(log->file));
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  }

  // Ends the log and returns the file's bytes.
  std::vector<uint8_t> Close(LumBinLog* log) {
    const std::string path = PathOf(log);
    log->Destroy(&context_);
    return ReadFileBytes(path);
  }

  // The bytes a log with marker `marker` starts with.
  static BinLogBytes Expected(uint8_t marker = 0x40) {
    BinLogBytes bytes(marker);
    bytes.Preamble();
    return bytes;
  }

  ScratchDir scratch_;
  LumDriverSettings settings_{};
  LumInstance instance_{};
  LumDevice device_{};
  LumContext context_{};
};

}  // namespace lum_test
