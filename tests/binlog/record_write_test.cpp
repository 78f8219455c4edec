// What the log's stream gets, and when: records wait whole in the log's
// 64 KiB staging area and reach the stream in one write at each EndFrame,
// whenever the next record does not fit (so every 64 KiB at the most when no
// frame ends), and at Destroy. Every write ends at a record's end. Seen on an
// unbuffered stream that keeps the writes it gets.
#include <stdarg.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

constexpr size_t kStagingBytes = 64 * 1024;

ssize_t RecordWrite(void* cookie, const char* data, size_t size) {
  static_cast<std::vector<std::string>*>(cookie)->emplace_back(data, size);
  return static_cast<ssize_t>(size);
}

void KhrPrint(LumBinLog* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, format, args);
  va_end(args);
}

class StreamWrites : public BinLogTest {
 protected:
  // The log's stream swapped for one that keeps its writes; Destroy closes it.
  void Swap(LumBinLog* log) {
    counting_ = fopencookie(&writes_, "w", cookie_io_functions_t{nullptr, RecordWrite, nullptr, nullptr});
    ASSERT_NE(counting_, nullptr);
    ASSERT_EQ(setvbuf(counting_, nullptr, _IONBF, 0), 0);
    real_ = log->file;
    log->file = counting_;
  }
  void TearDown() override {
    if (real_ != nullptr) fclose(real_);
  }
  std::vector<std::string> writes_;
  FILE* counting_ = nullptr;
  FILE* real_ = nullptr;
};

TEST_F(StreamWrites, AFramesRecordsGoOutTogetherAtItsEnd) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  const std::string longest(LumBinLogTextBytes - 1, 't');
  struct Case {
    const char* name;
    std::function<void()> write;
    size_t bytes;  // id, values, end marker
  };
  const Case cases[] = {
      {"DrawArrays", [&] { log->DrawArrays(1, 2, 3, 4); }, 1 + 16 + 1},
      {"Flush", [&] { log->Flush(2); }, 1 + 4 + 1},
      {"DispatchIndirect", [&] { log->DispatchIndirect(1, 2, 3, 4); }, 1 + 8 + 12 + 1},
      {"DriverFlow", [&] { log->DriverFlow("%s %d", "flow", 7); }, 1 + 6 + 1 + 1},
      {"DriverFlow, longest text", [&] { log->DriverFlow("%s", longest.c_str()); }, 1 + longest.size() + 1 + 1},
      {"KHRDebug", [&] { KhrPrint(log, "%s", "message"); }, 1 + 12 + 8 + 1},
      {"KHRDebug, longest text", [&] { KhrPrint(log, "%s", longest.c_str()); }, 1 + 12 + longest.size() + 1 + 1},
  };
  // Every kind defined and on disk before the stream is swapped, so that
  // only the records themselves are counted.
  for (const Case& c : cases) c.write();
  log->EndFrame(0);
  Swap(log);

  size_t frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    frame += c.bytes;
    EXPECT_TRUE(writes_.empty()) << "a write before the frame's end";
  }
  log->EndFrame(1);
  frame += 1 + 4 + 1;
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].size(), frame);

  // Records after the last frame end reach the stream at Destroy.
  writes_.clear();
  log->Flush(3);
  EXPECT_TRUE(writes_.empty());
  log->Destroy(&context_);
  ASSERT_EQ(writes_.size(), 1u);
  EXPECT_EQ(writes_[0].size(), 6u);
}

TEST_F(StreamWrites, WithoutFrameEndsWholeRecordsGoOutEvery64KiB) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->DrawArrays(0, 0, 0, 0);
  log->Flush(0);
  log->EndFrame(0);
  Swap(log);

  // 18-byte and 6-byte records in turn, three times the area's size.
  const size_t pairs = 3 * kStagingBytes / 24;
  size_t written = 0;  // bytes of records so far
  for (size_t i = 0; i < pairs; ++i) {
    log->DrawArrays(4, static_cast<unsigned>(i), 3, 1);
    log->Flush(1);
    written += 24;
    size_t out = 0;
    for (const std::string& w : writes_) out += w.size();
    ASSERT_LE(written - out, kStagingBytes) << "more than the area's size held back after " << written << " bytes";
  }
  ASSERT_GE(writes_.size(), 2u);
  for (const std::string& w : writes_) {
    EXPECT_LE(w.size(), kStagingBytes);
    EXPECT_EQ(w.size() % 24, 0u) << "a write that ends inside a record";
  }
  log->Destroy(&context_);
}

// A bucket larger than the area goes out in pieces, after every record
// before it and with nothing between its pieces; the records after it are
// staged again.
TEST_F(StreamWrites, ABucketLargerThanTheAreaFollowsTheRecordsBeforeIt) {
  settings_.binLogChunkSize = 8192;  // 16 chunks: 128 KiB of bucket
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  LumRenderingLayout layout{};
  LumPuntHeuristics heuristics{};
  log->DrawArrays(0, 0, 0, 0);
  log->BucketProcessingStart(1, 0, 2, 1, 1, 64, 64, 32, 32, 2, 2, 1, 1, nullptr, &layout, &heuristics);
  log->BucketFinalize();
  log->EndFrame(0);
  Swap(log);

  log->DrawArrays(4, 0, 3, 1);
  log->BucketProcessingStart(1, 0, 2, 1, 1, 64, 64, 32, 32, 2, 2, 1, 1, nullptr, &layout, &heuristics);
  log->BucketBinInfoGroupXY(0, 0, 0);
  for (int bin = 0; bin < 3000; ++bin) log->BucketBinInfoFinalize();  // 39 bytes each
  log->BucketBinGroupFinalize();
  log->BucketFinalize();
  log->DrawArrays(4, 1, 3, 1);
  log->EndFrame(1);
  ASSERT_GE(writes_.size(), 2u);
  EXPECT_EQ(writes_[0].size(), 18u) << "the draw before the bucket goes out first, alone";
  size_t rest = 0;
  for (size_t i = 1; i < writes_.size(); ++i) rest += writes_[i].size();
  EXPECT_GT(rest, kStagingBytes + 24);
  // The last write ends with the draw after the bucket and the frame's end.
  const std::string& last = writes_.back();
  ASSERT_GE(last.size(), 24u);
  EXPECT_EQ(static_cast<uint8_t>(last[last.size() - 24]), static_cast<uint8_t>(writes_[0][0])) << "the draw's id";
  log->Destroy(&context_);
}

}  // namespace
}  // namespace lum_test
