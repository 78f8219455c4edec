// A record reaches the log's stream in one write: each record of fixed width
// and each text record is assembled first and handed over in one fwrite,
// which the stream's own lock keeps whole against any other writer of the
// stream. Seen on an unbuffered stream that counts the writes it gets.
#include <stdarg.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

ssize_t RecordWrite(void* cookie, const char* /*data*/, size_t size) {
  static_cast<std::vector<size_t>*>(cookie)->push_back(size);
  return static_cast<ssize_t>(size);
}

void KhrPrint(LumBinLog* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, format, args);
  va_end(args);
}

TEST_F(BinLogTest, EachRecordGoesToTheStreamInOneWrite) {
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
  // Every kind defined before the stream is swapped, so that only the
  // records themselves are counted.
  for (const Case& c : cases) c.write();

  std::vector<size_t> writes;
  FILE* counting = fopencookie(&writes, "w", cookie_io_functions_t{nullptr, RecordWrite, nullptr, nullptr});
  ASSERT_NE(counting, nullptr);
  ASSERT_EQ(setvbuf(counting, nullptr, _IONBF, 0), 0);
  FILE* const file = log->file;
  log->file = counting;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writes.clear();
    c.write();
    EXPECT_EQ(writes, std::vector<size_t>{c.bytes});
  }
  log->file = file;
  fclose(counting);
  log->Destroy(&context_);
}

}  // namespace
}  // namespace lum_test
