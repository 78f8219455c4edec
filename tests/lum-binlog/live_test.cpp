// lum-binlog on a log that is still being written: --follow with a writer
// appending in pieces, the stop on SIGINT and SIGTERM, and top in a real
// terminal (tmux) while `synth --fps` writes a log through LumBinLog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::FinishTool;
using lum_test::RunTool;
using lum_test::StartTool;
using lum_test::ToolRun;
using lum_test::WaitUntilRead;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

class LumBinlogFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = lum_test::SampleLog();
    dir_.WriteFile("whole.bin", log_);
    dir_.WriteFile("grow.bin", "");
  }
  std::string Path(const char* name) const { return dir_.path() + "/" + name; }
  lum_test::ScratchDir dir_;
  std::string log_;
};

// Pieces that end inside a definition, a record, an element array and
// between a bin group's end marker and the next byte: each is waited for,
// and the output is that of the whole file.
TEST_F(LumBinlogFollow, WaitsAtIncompleteRecordsAndStopsWhenIdle) {
  const char* subs[] = {"dump", "json", "stats"};
  std::vector<pid_t> pids;
  for (const char* sub : subs) pids.push_back(StartTool(dir_.path(), {sub, "--follow", "--idle", "1", "grow.bin"}, sub));
  const size_t cuts[] = {5, 700, 3300, 3500, 3555, 3620, 4000, 4100};
  size_t at = 0;
  for (size_t cut : cuts) {
    ASSERT_LT(cut, log_.size());
    std::this_thread::sleep_for(60ms);
    Append(Path("grow.bin"), log_.substr(at, cut - at));
    at = cut;
  }
  std::this_thread::sleep_for(60ms);
  Append(Path("grow.bin"), log_.substr(at));
  for (size_t i = 0; i < std::size(subs); ++i) {
    SCOPED_TRACE(subs[i]);
    ToolRun followed = FinishTool(dir_.path(), pids[i], subs[i]);
    ToolRun whole = RunTool(dir_.path(), {subs[i], "whole.bin"});
    EXPECT_EQ(followed.status, 0);
    EXPECT_EQ(followed.err, "");  // nothing called cut short
    EXPECT_EQ(followed.out, whole.out);
  }
}

// Stopped by a signal, with part of a record still to come: what was read
// is printed (stats: its totals), and the exit status is that of a read.
TEST_F(LumBinlogFollow, StopsAtSignalsPrintingWhatItHas) {
  // The end of frame 1 ("EndFrame" 1) and a few bytes of frame 2.
  const size_t frame1 = log_.find(std::string("\x51\x01\x00\x00\x00\x42", 6)) + 6;
  ASSERT_NE(frame1, std::string::npos + 6);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    dir_.WriteFile("grow.bin", log_.substr(0, frame1 + 7));
    pid_t pid = StartTool(dir_.path(), {"stats", "--follow", "grow.bin"});
    EXPECT_TRUE(WaitUntilRead(pid, "/grow.bin", off_t(frame1 + 7)));
    std::this_thread::sleep_for(100ms);  // into its wait
    kill(pid, sig);
    ToolRun r = FinishTool(dir_.path(), pid);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Frames: 1\n"));
    EXPECT_THAT(r.out, HasSubstr("  draws                   2 "));
  }
}

// tmux runs top in a terminal of its own while synth writes a log at 25
// frames a second; the pane shows the live view, follows a resize, and is
// given back as it was after q and after Ctrl-C.
class LumBinlogTop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
    sock_ = dir_.path() + "/tmux";
  }
  void TearDown() override {
    if (!sock_.empty()) Tmux("kill-server");
  }
  std::string Tmux(const std::string& args) {
    const std::string cmd = "env -u TMUX /usr/bin/tmux -f /dev/null -S '" + sock_ + "' " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  std::string Pane() { return Tmux("capture-pane -p -t top"); }
  std::string Flags() { return Tmux("display -p -t top '#{alternate_on} #{cursor_flag}'"); }
  bool WaitFor(const std::string& file, int lines) {
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(dir_.path() + "/" + file);
      int n = 0;
      for (std::string l; std::getline(in, l);) ++n;
      if (n >= lines) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  lum_test::ScratchDir dir_;
  std::string sock_;
};

TEST_F(LumBinlogTop, LiveViewInARealTerminal) {
  pid_t writer = StartTool(dir_.path(), {"synth", "-o", "live.bin", "--fps", "25", "--frames", "75"}, "synth");
  struct stat st;
  for (int i = 0; i < 100 && stat((dir_.path() + "/live.bin").c_str(), &st) != 0; ++i) std::this_thread::sleep_for(20ms);
  // The shell catches Ctrl-C (the whole foreground group gets it) and goes
  // on; after each run of top it notes the terminal's modes, then the status.
  dir_.WriteFile("run.sh", "trap : INT\nstty -g > modes\necho shell before top\n"
                           "for i in 1 2; do\n  '" + std::string(LUM_BINLOG_TOOL) +
                           "' top live.bin\n  s=$?\n  stty -g >> modes\n  echo $s >> status\ndone\nexec sleep 60\n");
  Tmux("new-session -d -s top -x 100 -y 30 -c '" + dir_.path() + "' 'sh run.sh'");
  std::this_thread::sleep_for(1800ms);

  const std::string view = Pane();
  EXPECT_THAT(view, HasSubstr("lum-binlog top  live.bin"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(view, m, std::regex("Frames ([0-9]+) .* ([0-9]+) frames per second"))) << view;
  EXPECT_GT(std::stoi(m[1]), 10) << view;
  EXPECT_GT(std::stoi(m[2]), 5) << view;  // 25 written; each second's count, whatever the machine's load
  EXPECT_TRUE(std::regex_search(view, std::regex("\n  draws +[0-9]+ +[0-9.]+ +[0-9.]+\n"))) << view;
  for (const char* part : {"  buckets ", "Flush reasons:         Swap ", "Render modes:          ", "Last KHR error:",
                           "Last DriverFlow ERROR:", "following the file; q quits"})
    EXPECT_THAT(view, HasSubstr(part));
  EXPECT_THAT(view, Not(HasSubstr("shell before top")));
  EXPECT_EQ(Flags(), "1 0\n");  // the alternate screen, no cursor

  // A narrower terminal: redrawn at once, no line wider than it.
  Tmux("resize-window -t top -x 50 -y 30");
  std::this_thread::sleep_for(300ms);
  const std::string narrow = Pane();
  std::istringstream lines(narrow);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "lum-binlog top  live.bin");
  for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 50u) << l;
  EXPECT_THAT(narrow, HasSubstr("Flush reasons:         Swap"));

  Tmux("send-keys -t top q");
  ASSERT_TRUE(WaitFor("status", 1)) << Pane();
  std::this_thread::sleep_for(600ms);  // the second top draws
  EXPECT_THAT(Pane(), HasSubstr("lum-binlog top  live.bin"));
  Tmux("send-keys -t top C-c");
  ASSERT_TRUE(WaitFor("status", 2)) << Pane();

  EXPECT_EQ(lum_test::ReadAll(dir_.path() + "/status"), "0\n0\n");
  // The terminal's modes after each run are those from before.
  std::istringstream modes(lum_test::ReadAll(dir_.path() + "/modes"));
  std::string before, afterQ, afterCtrlC;
  std::getline(modes, before);
  std::getline(modes, afterQ);
  std::getline(modes, afterCtrlC);
  EXPECT_EQ(afterQ, before);
  EXPECT_EQ(afterCtrlC, before);
  // The screen and the cursor as they were.
  EXPECT_THAT(Pane(), HasSubstr("shell before top"));
  EXPECT_THAT(Pane(), Not(HasSubstr("frames per second")));
  EXPECT_EQ(Flags(), "0 1\n");

  ToolRun w = FinishTool(dir_.path(), writer, "synth");
  EXPECT_EQ(w.status, 0) << w.err;
}

// top DIR: the newest log of the directory, then the next one as a writer
// makes it.
TEST_F(LumBinlogTop, FollowsTheNewestLogOfADirectory) {
  dir_.WriteFile("gpu/lum_bin_log_1_a.bin", lum_test::SampleLog());
  dir_.WriteFile("top.sh", "'" + std::string(LUM_BINLOG_TOOL) + "' top gpu\necho $? > status\nexec sleep 60\n");
  Tmux("new-session -d -s top -x 100 -y 30 -c '" + dir_.path() + "' 'sh top.sh'");
  std::this_thread::sleep_for(800ms);
  EXPECT_THAT(Pane(), HasSubstr("lum-binlog top  gpu/lum_bin_log_1_a.bin"));
  pid_t writer =
      StartTool(dir_.path(), {"synth", "-o", "gpu/lum_bin_log_2_b.bin", "--fps", "25", "--frames", "75"}, "synth");
  std::string view;
  for (int i = 0; i < 40 && view.find("gpu/lum_bin_log_2_b.bin") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    view = Pane();
  }
  EXPECT_THAT(view, HasSubstr("lum-binlog top  gpu/lum_bin_log_2_b.bin"));
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(std::regex_search(Pane(), std::regex("[1-9][0-9]* frames per second"))) << Pane();
  Tmux("send-keys -t top q");
  ASSERT_TRUE(WaitFor("status", 1)) << Pane();
  EXPECT_EQ(lum_test::ReadAll(dir_.path() + "/status"), "0\n");
  ToolRun w = FinishTool(dir_.path(), writer, "synth");
  EXPECT_EQ(w.status, 0) << w.err;
}

}  // namespace
