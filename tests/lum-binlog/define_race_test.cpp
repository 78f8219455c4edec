// Two threads that write the same kind first, at the same moment, into a
// fresh log: the kind is defined once, and no record of it comes before
// its definition. Over many fresh logs per kind, since the two first writes
// must meet within a few instructions. (The enumerations are all defined
// when the log is created; nothing defines one later.)
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "lum_bin_log.h"
#include "tests/binlog/bin_log_fixture.h"
#include "tests/lum-binlog/decoded.h"
#include "tests/support/sanitizers.h"

namespace {

void Khr(LumBinLog* log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(LumDebugSourceApp, LumDebugTypeError, LumDebugSeverityHigh, format, args);
  va_end(args);
}

struct Kind {
  const char* name;
  std::function<void(LumBinLog*, unsigned)> write;  // thread 0 or 1
};

void PrintTo(const Kind& k, std::ostream* out) { *out << k.name; }

class DefineRace : public lum_test::BinLogTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(DefineRace, SameKindFirstOnTwoThreads) {
  const Kind& kind = GetParam();
  const int logs = LUM_UNDER_THREAD_SANITIZER || LUM_UNDER_ADDRESS_SANITIZER ? 300 : 2000;
  std::atomic<LumBinLog*> log{nullptr};
  std::atomic<int> ready{0};
  std::atomic<int> round{0};
  std::atomic<int> done{0};
  auto worker = [&](unsigned thread) {
    for (int r = 1; r <= logs; ++r) {
      while (round.load(std::memory_order_acquire) < r) {
      }
      // Both at the line, then both write at once.
      ready.fetch_add(1, std::memory_order_acq_rel);
      while (ready.load(std::memory_order_acquire) < 2 * r) {
      }
      kind.write(log.load(std::memory_order_acquire), thread);
      kind.write(log.load(std::memory_order_acquire), thread);
      done.fetch_add(1, std::memory_order_release);
    }
  };
  std::thread a(worker, 0u);
  std::thread b(worker, 1u);
  int bad = 0;
  for (int r = 1; r <= logs; ++r) {
    LumBinLog* fresh = Open();
    ASSERT_NE(fresh, nullptr);
    log.store(fresh, std::memory_order_release);
    round.store(r, std::memory_order_release);
    while (done.load(std::memory_order_acquire) < 2 * r) {
    }
    const lum_test::Decoded d = lum_test::DecodeBytes(Close(fresh));
    int definitions = 0;
    for (const std::string& def : d.definitions) definitions += def.substr(10) == kind.name;
    // An id the reader does not know yet is an error; four records of it.
    const bool good = definitions == 1 && !d.failed && d.diagnostics.empty() && d.records.size() == 5;
    if (!good && ++bad <= 3) {
      ADD_FAILURE() << "log " << r << ": " << definitions << " definitions of " << kind.name << ", "
                    << d.records.size() << " records\n"
                    << d.Errors();
    }
  }
  a.join();
  b.join();
  EXPECT_EQ(bad, 0) << "of " << logs << " logs";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DefineRace,
    ::testing::Values(Kind{"DrawArrays", [](LumBinLog* log, unsigned t) { log->DrawArrays(4, t, 3, 1); }},
                      Kind{"KHRDebug", [](LumBinLog* log, unsigned t) { Khr(log, "thread %u", t); }},
                      Kind{"DriverFlow", [](LumBinLog* log, unsigned t) { log->DriverFlow("thread %u", t); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
