// A program that ends in any way keeps every record up to its last frame
// end, whole: a child process writes frames into a log and reports each
// frame end through a pipe, and is stopped by a signal at a random moment,
// crashes, or exits in the middle of a frame. Its file must be a prefix of
// the bytes it wrote (built independently), end at a record's end (or,
// for a signal that cut the frame's own write short, at a page boundary
// after the last frame end), and reach at least past the last frame end it
// reported (past every record, for an exit).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

enum class End { kSignal, kCrash, kExit };

struct Case {
  const char* name;
  End end;
  int signal;  // kSignal: sent by the parent
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KilledWriter : public BinLogTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The child: frame f is a draw, a text, a flush and the frame's end;
  // a crash or an exit comes after the draw of frame `stopFrame`.
  [[noreturn]] void Child(int report, End end, uint32_t stopFrame) {
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    LumBinLog* log = Open();
    if (log == nullptr) _exit(3);
    for (uint32_t f = 0;; ++f) {
      log->DrawArrays(4, f, 3, 1);
      if (f == stopFrame && end == End::kCrash) raise(SIGSEGV);
      if (f == stopFrame && end == End::kExit) exit(0);
      log->DriverFlow("frame %u", f);
      log->Flush(1);
      log->EndFrame(f);
      if (write(report, &f, sizeof f) != sizeof f) _exit(4);
    }
  }

  // What the child writes, up to at least `size` bytes, with the offset
  // after each record and after each frame's end.
  struct Written {
    BinLogBytes bytes{0x40};
    std::vector<size_t> recordEnds;
    std::vector<size_t> frameEnds;
  };
  static Written Build(size_t size) {
    Written w;
    w.bytes.Preamble();
    w.recordEnds.push_back(w.bytes.size());
    for (uint32_t f = 0; w.bytes.size() <= size + 64; ++f) {
      w.bytes.Begin("DrawArrays").U32(4).U32(f).U32(3).U32(1).End();
      w.recordEnds.push_back(w.bytes.size());
      w.bytes.Begin("DriverFlow").Str("frame " + std::to_string(f)).End();
      w.recordEnds.push_back(w.bytes.size());
      w.bytes.Begin("Flush").U32(1).End();
      w.recordEnds.push_back(w.bytes.size());
      w.bytes.Begin("EndFrame").U32(f).End();
      w.recordEnds.push_back(w.bytes.size());
      w.frameEnds.push_back(w.bytes.size());
    }
    return w;
  }
};

TEST_P(KilledWriter, KeepsEveryRecordToItsLastFrameEnd) {
  const Case& c = GetParam();
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t stopFrame = std::uniform_int_distribution<uint32_t>(0, 3000)(random);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      Child(pipeFds[1], c.end, stopFrame);
    }
    close(pipeFds[1]);
    // Frame ends as the child reports them; the signal comes after a random
    // time from the first one.
    int64_t last = -1;
    uint32_t frame;
    bool first = true;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
    while (read(pipeFds[0], &frame, sizeof frame) == sizeof frame) {
      last = frame;
      if (first && c.end == End::kSignal) {
        first = false;
        std::this_thread::sleep_for(delay);
        kill(child, c.signal);
      }
    }
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.end == End::kExit) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else if (c.end == End::kSignal) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }

    char name[96];
    snprintf(name, sizeof name, "data/misc/gpu/lum_bin_log_%u_%x.bin", static_cast<unsigned>(child),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(&context_)));
    const std::vector<uint8_t> file = ReadFileBytes(name);
    std::filesystem::remove(name);
    const Written w = Build(file.size());
    ASSERT_LE(file.size(), w.bytes.size());
    ASSERT_TRUE(std::equal(file.begin(), file.end(), w.bytes.bytes().begin()))
        << "the file is not what the child wrote";
    // A fatal signal that comes during a write cuts it short at a page
    // boundary (the kernel stops between pages): then, and only after the
    // last frame end the child saw, the file may end inside a record.
    const bool whole = std::binary_search(w.recordEnds.begin(), w.recordEnds.end(), file.size());
    const size_t lastEnd = last >= 0 ? w.frameEnds[static_cast<size_t>(last)] : w.recordEnds[0];
    EXPECT_TRUE(whole || (c.end == End::kSignal && file.size() % 4096 == 0 && file.size() > lastEnd))
        << "the file ends inside a record, at " << file.size();
    size_t needed = w.recordEnds[0];  // the preamble, on disk from the start
    if (last >= 0) needed = w.frameEnds[static_cast<size_t>(last)];
    if (c.end == End::kExit) {
      // Every record, the draw after the last frame end included.
      needed = (stopFrame == 0 ? w.recordEnds[0] : w.frameEnds[stopFrame - 1]) + 1 + 16 + 1;
    }
    if (c.end == End::kCrash) {
      EXPECT_EQ(last, static_cast<int64_t>(stopFrame) - 1);
    }
    EXPECT_GE(file.size(), needed) << "records lost before the last frame end (frame " << last << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, KilledWriter,
                         ::testing::Values(Case{"SIGINT", End::kSignal, SIGINT}, Case{"SIGTERM", End::kSignal, SIGTERM},
                                           Case{"SIGKILL", End::kSignal, SIGKILL},
                                           Case{"SIGABRT", End::kSignal, SIGABRT},
                                           Case{"crash", End::kCrash, 0}, Case{"exit", End::kExit, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lum_test
