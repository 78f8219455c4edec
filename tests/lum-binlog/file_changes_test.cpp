// lum-binlog when its files change under it or are given twice: a file cut
// while it is read, a followed file truncated or replaced, a pipe that goes
// quiet, an output that is one of the inputs, standard input as one log of
// a diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::BinLogBytes;
using lum_test::FinishTool;
using lum_test::RunTool;
using lum_test::StartTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A log of `size` bytes at least whose records all take the reader's
// general path (texts), so that reading it takes a while: frames of a
// draw, a DriverFlow line and a swap.
void WriteLongLog(const std::string& path, size_t size) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t draw = b.Define("DrawArrays");
  const uint8_t flow = b.Define("DriverFlow");
  const uint8_t swap = b.Define("Swap");
  const size_t head = b.size();
  for (uint32_t i = 0; i < 64; ++i) {
    b.U8(draw).U32(4).U32(0).U32(3).U32(1).End();
    b.U8(flow).Str("binning chosen").End();
    b.U8(swap).U32(i).End();
  }
  const std::string all = lum_test::AsString(b);
  const std::string chunk = all.substr(head);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(all.data(), 1, head, f);
  for (size_t n = head; n < size; n += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
  fclose(f);
}

// True once process `pid` has `name` mapped (it is reading it).
bool Maps(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

class LumBinlogFileChanges : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(dir_.path(), args); }
  lum_test::ScratchDir dir_;
};

// Each reading subcommand, stopped while it reads a mapped log that is
// then cut to one page and let go: an error naming the file and the offset
// where its data now ends, exit 1, never a signal.
TEST_F(LumBinlogFileChanges, AFileCutWhileItIsReadIsAnErrorInEverySubcommand) {
  constexpr off_t kCut = 4096;
  const std::vector<std::vector<std::string>> runs = {
      {"dump", "log.bin"},   {"json", "log.bin"},   {"csv", "--kind", "DrawArrays", "log.bin"},
      {"stats", "log.bin"},  {"check", "log.bin"},  {"schema", "log.bin"},
      {"report", "-o", "page.html", "log.bin"},     {"diff", "log.bin", "other.bin"}};
  WriteLongLog(Path("other.bin"), 24u << 20);
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    bool caught = false;
    ToolRun r;
    // The tool is stopped as soon as it maps the file; should it have read
    // it all by then, it is tried again.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      WriteLongLog(Path("log.bin"), 96u << 20);
      const pid_t pid = StartTool(dir_.path(), args);
      for (int i = 0; i < 200000 && !caught; ++i) {
        if (Maps(pid, Path("log.bin"))) {
          kill(pid, SIGSTOP);
          caught = Maps(pid, Path("log.bin"));
          if (caught) ASSERT_EQ(truncate(Path("log.bin").c_str(), kCut), 0);
          kill(pid, SIGCONT);
        }
      }
      r = FinishTool(dir_.path(), pid);
    }
    ASSERT_TRUE(caught) << "the tool was never caught reading";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("log.bin: error at 4096 (0x1000): the file was cut to 4096 bytes"));
    if (args[0] == "report") {
      // No page, whole or half, and no temporary file left.
      struct stat st;
      EXPECT_NE(stat(Path("page.html").c_str(), &st), 0);
      EXPECT_EQ(system(("ls -A " + dir_.path() + " | grep -q html").c_str()) == 0, false);
    }
  }
}

TEST_F(LumBinlogFileChanges, AFollowEndsWhenItsFileIsTruncatedOrReplaced) {
  const std::string log = lum_test::SampleLog();
  for (const char* change : {"truncated", "replaced"}) {
    SCOPED_TRACE(change);
    dir_.WriteFile("live.bin", log);
    // (--idle only ends a follow that missed the change.)
    const pid_t pid = StartTool(dir_.path(), {"stats", "--follow", "--idle", "5", "live.bin"});
    // Read to the end, waiting for more.
    lum_test::WaitUntilRead(pid, "/live.bin", off_t(log.size()));
    if (std::string(change) == "truncated") {
      ASSERT_EQ(truncate(Path("live.bin").c_str(), 10), 0);
    } else {
      dir_.WriteFile("new.bin", log);
      ASSERT_EQ(rename(Path("new.bin").c_str(), Path("live.bin").c_str()), 0);
    }
    const ToolRun r = FinishTool(dir_.path(), pid);
    EXPECT_EQ(r.status, 1);
    if (std::string(change) == "truncated")
      EXPECT_THAT(r.err, HasSubstr("live.bin: error at 10 (0xa): the file was truncated to 10 bytes while it was "
                                   "followed (it had been read to " +
                                   std::to_string(log.size())));
    else
      EXPECT_THAT(r.err, HasSubstr("live.bin: error at " + std::to_string(log.size()) +
                                   " (0x" + [&] { char b[20]; snprintf(b, sizeof b, "%zx", log.size()); return std::string(b); }() +
                                   "): another file took the name while it was followed (replaced)"));
    // What was read before is still summarised.
    EXPECT_THAT(r.out, HasSubstr("Frames: 2"));
  }
}

// A FIFO whose writer stays open but quiet ends with --idle as a file does.
TEST_F(LumBinlogFileChanges, IdleEndsTheFollowOfAQuietPipe) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const pid_t pid = StartTool(dir_.path(), {"stats", "--follow", "--idle", "0.3", "pipe"});
  const int w = open(Path("pipe").c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  const std::string log = lum_test::SampleLog();
  ASSERT_EQ(write(w, log.data(), log.size()), ssize_t(log.size()));
  // The writer stays: only the idle time can end the follow.
  const auto start = std::chrono::steady_clock::now();
  int wstatus = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < 20s)
    std::this_thread::sleep_for(20ms);
  close(w);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    FAIL() << "the follow of a quiet pipe did not end with --idle";
  }
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_THAT(lum_test::ReadAll(dir_.path() + "/.stdout"), HasSubstr("Frames: 2"));
}

TEST_F(LumBinlogFileChanges, IdleTakesAFiniteNumberOfSeconds) {
  dir_.WriteFile("log.bin", lum_test::SampleLog());
  for (const char* idle : {"nan", "inf", "-1", "0", "5s"}) {
    SCOPED_TRACE(idle);
    // (Without --follow: refused all the same, and a fault cannot hang the test.)
    const ToolRun r = Run({"stats", "--idle", idle, "log.bin"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--idle"));
  }
}

// report -o over one of its inputs, by the same name, another path, a
// symbolic or a hard link, or standard input: refused, the log untouched.
TEST_F(LumBinlogFileChanges, AnOutputThatIsAnInputIsRefused) {
  const std::string log = lum_test::SampleLog();
  dir_.WriteFile("log.bin", log);
  dir_.WriteFile("other.bin", log);
  dir_.Symlink("log.bin", "soft.bin");
  ASSERT_EQ(link(Path("log.bin").c_str(), Path("hard.bin").c_str()), 0);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"report", "-o", "log.bin", "log.bin"},
      {"report", "-o", "./sub/../log.bin", "log.bin"},
      {"report", "-o", "soft.bin", "other.bin", "log.bin"},
      {"report", "-o", "hard.bin", "log.bin"},
      {"report", "-o", Path("log.bin"), "other.bin", "soft.bin"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[2]);
    const ToolRun r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("the output " + args[2] + " is the input " + args.back()));
    EXPECT_EQ(lum_test::ReadAll(Path("log.bin")), log);
  }
  // Standard input is an input too.
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(Path("log.bin").c_str(), "r", stdin)) _exit(127);
    execl(LUM_BINLOG_TOOL, LUM_BINLOG_TOOL, "report", "-o", Path("log.bin").c_str(), "-", nullptr);
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 2);
  EXPECT_EQ(lum_test::ReadAll(Path("log.bin")), log);
  // Another output is written, whole, with no temporary file left beside it.
  EXPECT_EQ(Run({"report", "-o", "sub/page.html", "log.bin"}).status, 0);
  EXPECT_THAT(lum_test::ReadAll(Path("sub/page.html")), HasSubstr("</html>"));
  EXPECT_EQ(system(("test \"$(ls -A " + Path("sub") + ")\" = page.html").c_str()), 0);
}

// diff - FILE and diff FILE - read standard input; diff - - is refused.
TEST_F(LumBinlogFileChanges, DiffReadsStandardInputAsOneOfTheLogs) {
  const std::string log = lum_test::SampleLog();
  dir_.WriteFile("log.bin", log);
  lum_test::FrameSpec frame;
  frame.number = 1;
  frame.draws = 3;
  dir_.WriteFile("other.bin", lum_test::FramesLog({frame}));
  auto diff = [&](const std::string& a, const std::string& b, const char* input) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Standard input through a pipe, so that it cannot be mapped.
      int p[2];
      if (pipe(p) != 0) _exit(127);
      if (fork() == 0) {
        close(p[0]);
        const std::string bytes = lum_test::ReadAll(Path(input));
        (void)!write(p[1], bytes.data(), bytes.size());
        _exit(0);
      }
      close(p[1]);
      dup2(p[0], 0);
      if (!freopen(Path(".out").c_str(), "w", stdout) || !freopen(Path(".err").c_str(), "w", stderr)) _exit(127);
      execl(LUM_BINLOG_TOOL, LUM_BINLOG_TOOL, "diff", a.c_str(), b.c_str(), nullptr);
      _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128;
  };
  EXPECT_EQ(diff("-", Path("log.bin"), "log.bin"), 0);
  EXPECT_EQ(diff(Path("log.bin"), "-", "log.bin"), 0);
  EXPECT_EQ(diff("-", Path("log.bin"), "other.bin"), 1);
  EXPECT_EQ(diff(Path("other.bin"), "-", "log.bin"), 1);
  EXPECT_EQ(diff("-", "-", "log.bin"), 2);
  EXPECT_THAT(lum_test::ReadAll(Path(".err")), HasSubstr("standard input (-) can be only one of the two logs"));
}

}  // namespace
