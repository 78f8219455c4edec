// One log written from two threads at once, as a driver does: KHR messages
// issued for the context from another thread while the context's thread
// records. Each of many fresh logs must decode whole: every kind defined
// once under an id of its own, every record of each thread intact and in
// that thread's order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lum_bin_log.h"
#include "lum_debug.h"
#include "lum_khr_debug.h"
#include "lum_mutex.h"
#include "tests/binlog/bin_log_fixture.h"
#include "tests/lum-binlog/decoded.h"
#include "tests/support/sanitizers.h"

namespace {

const std::string kLongText(600, 'k');

class BinlogThreads : public lum_test::BinLogTest {
 protected:
  void SetUp() override {
    BinLogTest::SetUp();
    savedFlags_ = g_lumDbgInfo.debugFlags;
    g_lumDbgInfo.debugFlags = LumDbgFlagKhrToBinLog;
    lock_ = LumMutex::Create(LumMutexLevelNone, 0);
    ASSERT_NE(lock_, nullptr);
    context_.debugLock = lock_;
    settings_.khrFilterMode = 1;  // no debug group: only the binary-log copy is made
    // Small chunks: a bucket reaches the file in several writes.
    settings_.binLogChunkSize = LumBinLogMinChunkSize;
    layout_.surfaceCount = 3;
    layout_.depthSurfaceIndex = 1;
    layout_.stencilSurfaceIndex = 2;
    for (uint32_t i = 0; i < 3; ++i) layout_.surfaces[i].gfxMem = 0x1000ull * (i + 1);
    fbo_.name = 7;
  }
  void TearDown() override {
    g_lumDbgInfo.debugFlags = savedFlags_;
    lock_->Destroy();
  }

  // The other thread's part, message `i`: every third one long.
  void Message(uint32_t i) {
    LumProcessKHRPrint(&context_, LumDebugSourceApp, LumDebugTypePerformance, LumDebugSeverityLow, i, -1,
                       "message %u %s", i, i % 3 == 2 ? kLongText.c_str() : "");
  }
  // What the reader makes of message `i`.
  static std::string Decoded(uint32_t i) {
    return fmt::format("KHRDebug(Khr Debug Source=2, Khr Debug Type=4, Severity={}, String=\"message {} {}\")",
                       0x9148, i, i % 3 == 2 ? kLongText : "");
  }

  // The context thread's part: a first fixed-size record, then records that
  // go out in more than one piece (a long text field, a full attachment
  // list, a bucket over several chunks), then more of each.
  void DriverRecords(LumBinLog* log) {
    const std::string longType(300, 't');
    log->DrawArrays(4, 0, 3, 1);
    log->Clear(longType.c_str(), &fbo_, 1, 2, 3, 4, 5, 6, 1, 0, BltLibEngine3D);
    for (uint32_t i = 0; i < LumBinLogMaxCollected; ++i) log->FboAttachDetails("color", i, &fbo_, &fbo_);
    log->FboAttachFinalize("glFramebufferTexture2D");
    log->BucketProcessingStart(1, 0, 2, 1, 1, 64, 64, 32, 32, 2, 2, 1, 1, &fbo_, &layout_, &heuristics_);
    for (uint32_t bin = 0; bin < 4; ++bin) {
      log->BucketBinInfoGroupXY(0, bin % 2, bin / 2);
      log->BucketBinInfoFinalize();
    }
    log->BucketBinGroupFinalize();
    log->BucketFinalize();
    log->DriverFlow("flow %s", longType.c_str());
    log->DrawArrays(4, 3, 3, 1);
    log->Flush(1);
  }

  // The records of the KHR thread (true) or of the context thread.
  static std::vector<std::string> Split(const std::vector<std::string>& records, bool khr) {
    std::vector<std::string> out;
    for (const std::string& r : records) {
      if ((r.rfind("KHRDebug(", 0) == 0) == khr) out.push_back(r);
    }
    return out;
  }

  uint32_t savedFlags_ = 0;
  LumMutex* lock_ = nullptr;
  LumRenderingLayout layout_{};
  LumPuntHeuristics heuristics_{};
  LumFramebufferObject fbo_{};
};

TEST_F(BinlogThreads, KhrMessagesAndDriverRecordsOnTwoThreads) {
  // What the context thread's records decode to when written alone.
  LumBinLog* reference = Open();
  ASSERT_NE(reference, nullptr);
  DriverRecords(reference);
  const lum_test::Decoded alone = lum_test::DecodeBytes(Close(reference));
  ASSERT_FALSE(alone.failed) << alone.Errors();
  const std::vector<std::string> wantDriver = alone.records;

  // A clash needs the two first writes to meet within a few instructions,
  // hence many fresh logs; ThreadSanitizer sees an unordered access whatever
  // the timing, and the slow AddressSanitizer build looks for other faults,
  // so fewer do there. Messages go on until the context thread is done (up
  // to a bound), so that they meet its records of every kind.
  const int logs = LUM_UNDER_THREAD_SANITIZER || LUM_UNDER_ADDRESS_SANITIZER ? 300 : 1000;
  constexpr uint32_t kMaxMessages = 64;
  LumBinLog* log = nullptr;
  uint32_t messages = 0;  // of the round
  // Rounds: the workers sleep until the log is open, then meet at a start
  // line, the first to arrive spinning, so that their first writes come
  // close together.
  std::mutex mutex;
  std::condition_variable wake;
  int opened = 0;    // guarded by mutex
  int finished = 0;  // worker rounds, guarded by mutex
  std::atomic<int> arrived{0};
  std::atomic<int> started{0};
  std::atomic<int> driverDone{0};
  auto startLine = [&](int r) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [&] { return opened >= r; });
    }
    if (arrived.fetch_add(1) + 1 == 2 * r) started.store(r, std::memory_order_release);
    for (int spins = 0; started.load(std::memory_order_acquire) < r; ++spins) {
      if (spins > 10000) std::this_thread::yield();
    }
  };
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++finished;
    }
    wake.notify_all();
  };
  std::thread khrThread([&] {
    for (int r = 1; r <= logs; ++r) {
      startLine(r);
      uint32_t i = 0;
      do {
        Message(i++);
      } while (driverDone.load(std::memory_order_acquire) < r && i < kMaxMessages);
      messages = i;
      finish();
    }
  });
  std::thread driverThread([&] {
    for (int r = 1; r <= logs; ++r) {
      startLine(r);
      DriverRecords(log);
      driverDone.store(r, std::memory_order_release);
      finish();
    }
  });

  int bad = 0;
  for (int r = 1; r <= logs; ++r) {
    log = Open();
    ASSERT_NE(log, nullptr);
    context_.binLog = log;
    {
      std::unique_lock<std::mutex> lock(mutex);
      opened = r;
      wake.notify_all();
      wake.wait(lock, [&] { return finished == 2 * r; });
    }
    const lum_test::Decoded d = lum_test::DecodeBytes(Close(log));

    std::set<std::string> names;
    std::set<std::string> ids;
    bool definedOnce = true;
    for (const std::string& def : d.definitions) {
      // "kind 0x43 Version": the id, then the name.
      definedOnce &= ids.insert(def.substr(5, 4)).second && names.insert(def.substr(10)).second;
    }
    std::vector<std::string> wantKhr;
    for (uint32_t i = 0; i < messages; ++i) wantKhr.push_back(Decoded(i));
    const bool whole = !d.failed && d.diagnostics.empty() && Split(d.records, true) == wantKhr &&
                       Split(d.records, false) == wantDriver;
    if (definedOnce && whole) continue;
    if (++bad <= 3) {
      ADD_FAILURE() << "log " << r << ": " << (definedOnce ? "" : "a kind or an id defined twice; ") << d.Errors()
                    << "records: " << d.records.size() << " with " << messages << " messages";
    }
  }
  khrThread.join();
  driverThread.join();
  EXPECT_EQ(bad, 0) << "of " << logs << " logs";
}

}  // namespace
