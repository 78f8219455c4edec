// lum-binlog over many logs: a run's directory read whole, on one thread or
// several, in bounded memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "tests/lum-binlog/compress_support.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"
#include "tools/lum-binlog/logs.h"

namespace {

using lum_test::FrameSpec;
using lum_test::FramesLog;
using lum_test::RunTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The table line of the log named `name`, split into its columns.
std::vector<std::string> TableRow(const std::string& out, const std::string& name) {
  for (const std::string& line : Lines(out)) {
    std::vector<std::string> w = Words(line);
    if (!w.empty() && w[0] == name) return w;
  }
  return {};
}

FrameSpec Frame(uint32_t number, uint32_t draws) {
  FrameSpec f;
  f.number = number;
  f.draws = draws;
  return f;
}

class LumBinlogMany : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(dir_.path(), args); }
  // What a shell command run in the scratch directory prints.
  std::string Piped(const std::string& command) {
    std::string out;
    FILE* p = popen(("cd '" + dir_.path() + "' && " + command).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
  lum_test::ScratchDir dir_;
};

// The table's columns, and the totals, from the logs' frames as built.
TEST_F(LumBinlogMany, StatsOfADirectory) {
  FrameSpec khr = Frame(1, 1);
  khr.khr.push_back({0, 0x9146, "GL_INVALID_ENUM"});  // type 0: Error
  dir_.WriteFile("run/lum_bin_log_7_a0.bin", FramesLog({Frame(1, 3), Frame(2, 5)}));
  dir_.WriteFile("run/lum_bin_log_7_a0.2.bin", FramesLog({Frame(1, 10)}));
  dir_.WriteFile("run/lum_bin_log_9_b0.bin", FramesLog({khr}));
  dir_.WriteFile("run/notes.txt", "not a log");
  const std::string whole = FramesLog({Frame(1, 2), Frame(2, 2)});
  dir_.WriteFile("run/lum_bin_log_9_b1.bin", whole.substr(0, whole.size() - 3));

  ToolRun r = Run({"stats", "--each", "run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // file, pid, context, frames, records, draws/frame, passes/frame, binned, KHR errors, state
  std::vector<std::string> a0 = TableRow(r.out, "run/lum_bin_log_7_a0.bin");
  ASSERT_GE(a0.size(), 10u) << r.out;
  EXPECT_EQ(std::vector<std::string>(a0.begin() + 1, a0.begin() + 4), (std::vector<std::string>{"7", "a0", "2"}));
  EXPECT_EQ(a0[5], "4.0");
  EXPECT_EQ(a0[7], "-");  // no buckets
  EXPECT_EQ(a0[8], "0");
  EXPECT_EQ(a0[9], "complete");
  std::vector<std::string> a2 = TableRow(r.out, "run/lum_bin_log_7_a0.2.bin");
  ASSERT_GE(a2.size(), 10u);
  EXPECT_EQ(a2[3], "1");
  EXPECT_EQ(a2[5], "10.0");
  std::vector<std::string> b0 = TableRow(r.out, "run/lum_bin_log_9_b0.bin");
  ASSERT_GE(b0.size(), 10u);
  EXPECT_EQ(b0[8], "1");
  std::vector<std::string> b1 = TableRow(r.out, "run/lum_bin_log_9_b1.bin");
  ASSERT_GE(b1.size(), 10u);
  EXPECT_EQ(b1[9], "cut");
  EXPECT_THAT(r.out, Not(HasSubstr("notes.txt")));
  // By process, and within one in the order its contexts came.
  EXPECT_LT(r.out.find("lum_bin_log_7_a0.bin"), r.out.find("lum_bin_log_7_a0.2.bin"));
  EXPECT_LT(r.out.find("lum_bin_log_7_a0.2.bin"), r.out.find("lum_bin_log_9_b0.bin"));
  EXPECT_THAT(r.out, HasSubstr("Logs: 4 of 2 processes\n"));

  // Totals: 2 + 1 + 1 + 1 whole frames (the cut log keeps its first) of
  // 3 + 5 + 10 + 1 + 2 draws.
  const std::string totals = r.out.substr(r.out.find("Totals over the 4 logs read:"));
  EXPECT_THAT(totals, HasSubstr("\nFrames: 5\n"));
  EXPECT_THAT(totals, HasSubstr("\n  draws                  21        4.2\n"));
  EXPECT_THAT(totals, HasSubstr("\nKHR messages: 1 (1 errors)\n"));

  // --each: every log's own summary, as stats prints it for the log alone.
  ToolRun alone = Run({"stats", "run/lum_bin_log_9_b0.bin"});
  EXPECT_THAT(r.out, HasSubstr("\n==> run/lum_bin_log_9_b0.bin <==\n" + alone.out));
}

// Whatever the thread count, the same bytes on standard output and error.
TEST_F(LumBinlogMany, ThreadsDoNotChangeTheOutput) {
  for (uint32_t i = 0; i < 12; ++i) {
    std::vector<FrameSpec> frames;
    // Logs of very different lengths, so that threads finish out of order.
    for (uint32_t f = 1; f <= 1 + (i * 37) % 200; ++f) frames.push_back(Frame(f, (f * i) % 9));
    std::string log = FramesLog(frames);
    if (i % 5 == 4) log.resize(log.size() - 2);  // some cut short, with a warning
    dir_.WriteFile("run/lum_bin_log_" + std::to_string(100 + i % 4) + "_" + std::to_string(i) + "f.bin", log);
  }
  const std::vector<std::vector<std::string>> commands = {
      {"stats", "--each"}, {"json"}, {"csv", "--kind", "DrawArrays"}, {"check"}, {"dump"}, {"schema"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> one = command, eight = command;
    one.insert(one.end(), {"-j1", "run"});
    eight.insert(eight.end(), {"-j8", "run"});
    ToolRun a = Run(one), b = Run(eight);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_FALSE(a.out.empty());
  }
}

TEST_F(LumBinlogMany, CheckNamesTheBadLogs) {
  const std::string log = FramesLog({Frame(1, 2)});
  dir_.WriteFile("run/lum_bin_log_1_a.bin", log);
  dir_.WriteFile("run/lum_bin_log_2_b.bin", log.substr(0, log.size() - 1));
  std::string bad = log;
  bad[bad.size() - 1] = 0;  // the last end marker
  dir_.WriteFile("run/lum_bin_log_3_c.bin", bad);
  ToolRun r = Run({"check", "run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("run/lum_bin_log_1_a.bin: valid,"));
  EXPECT_THAT(r.out, HasSubstr("2 of 3 logs are bad: run/lum_bin_log_2_b.bin, run/lum_bin_log_3_c.bin\n"));
  dir_.Remove("run/lum_bin_log_2_b.bin");
  dir_.Remove("run/lum_bin_log_3_c.bin");
  ToolRun good = Run({"check", "run", "run/lum_bin_log_1_a.bin"});
  EXPECT_EQ(good.status, 0);
  EXPECT_THAT(good.out, HasSubstr("all 2 logs are valid\n"));
  EXPECT_EQ(Run({"check", "empty-dir-that-is-missing/"}).status, 1);
}

// Every line or row carries its log; the rest of it is the log's own output.
TEST_F(LumBinlogMany, JsonAndCsvCarryTheLog) {
  dir_.WriteFile("run/lum_bin_log_5_c0.bin", FramesLog({Frame(1, 2), Frame(2, 1)}));
  dir_.WriteFile("other.bin", FramesLog({Frame(4, 3)}));
  ToolRun r = Run({"json", "run", "other.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const char* file : {"run/lum_bin_log_5_c0.bin", "other.bin"})
    for (const std::string& line : Lines(Run({"json", file}).out)) {
      nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
      nlohmann::ordered_json tagged;
      tagged["file"] = file;
      tagged["pid"] = std::string(file) == "other.bin" ? nlohmann::ordered_json() : nlohmann::ordered_json(5);
      tagged["context"] = std::string(file) == "other.bin" ? nlohmann::ordered_json() : nlohmann::ordered_json("c0");
      for (auto& [k, v] : j.items()) tagged[k] = v;
      expected.push_back(tagged.dump());
    }
  std::vector<std::string> got;
  for (const std::string& line : Lines(r.out)) got.push_back(nlohmann::ordered_json::parse(line).dump());
  EXPECT_EQ(got, expected);

  ToolRun csv = Run({"csv", "--kind", "Flush", "run", "other.bin"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> rows = Lines(csv.out);
  std::vector<std::string> alone = Lines(Run({"csv", "--kind", "Flush", "other.bin"}).out);
  ASSERT_EQ(rows.size(), 3u + alone.size() - 1);
  EXPECT_EQ(rows[0], "file,pid,context," + alone[0]);
  EXPECT_EQ(rows[1].rfind("run/lum_bin_log_5_c0.bin,5,c0,", 0), 0u);
  EXPECT_EQ(rows.back(), "other.bin,,," + alone.back());
}

// Two runs' directories: logs paired by process (in order of process ID)
// and within a process by the order of its contexts; the unpaired named.
TEST_F(LumBinlogMany, DiffOfTwoRuns) {
  const std::string same = FramesLog({Frame(1, 2)});
  // Run A: process 10 made contexts 5 then 3; process 20 one context.
  // (Files made further apart than the file system clock's tick, so that
  // their times tell their order; within a tick the names do.)
  auto later = [] { usleep(30000); };
  dir_.WriteFile("a/lum_bin_log_10_5.bin", same);
  later();
  dir_.WriteFile("a/lum_bin_log_10_3.bin", FramesLog({Frame(1, 7)}));
  dir_.WriteFile("a/lum_bin_log_20_9.bin", same);
  dir_.WriteFile("a/lum_bin_log_20_9.2.bin", same);
  // Run B: other process IDs and context fields, the same order.
  dir_.WriteFile("b/lum_bin_log_31_e.bin", same);
  later();
  dir_.WriteFile("b/lum_bin_log_31_d.bin", FramesLog({Frame(1, 7)}));
  later();
  dir_.WriteFile("b/lum_bin_log_31_f.bin", same);  // a third context
  dir_.WriteFile("b/lum_bin_log_42_1.bin", same);
  ToolRun r = Run({"diff", "a", "b"});
  EXPECT_EQ(r.status, 1) << r.err;  // a log only in A
  EXPECT_THAT(r.out, HasSubstr("  a/lum_bin_log_10_5.bin  b/lum_bin_log_31_e.bin  agree\n"
                               "  a/lum_bin_log_10_3.bin  b/lum_bin_log_31_d.bin  agree\n"
                               "  a/lum_bin_log_20_9.bin  b/lum_bin_log_42_1.bin  agree\n"
                               "  only in A: a/lum_bin_log_20_9.2.bin\n"
                               "  only in B: b/lum_bin_log_31_f.bin\n"));
  EXPECT_THAT(r.out, HasSubstr("\nThe runs differ.\n"));
  dir_.Remove("a/lum_bin_log_20_9.2.bin");
  dir_.Remove("b/lum_bin_log_31_f.bin");
  EXPECT_EQ(Run({"diff", "a", "b"}).status, 0);
  ToolRun json = Run({"diff", "--json", "a", "b"});
  EXPECT_EQ(json.status, 0);
  nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["agree"], true);
  ASSERT_EQ(j["pairs"].size(), 3u);
  EXPECT_EQ(j["pairs"][1]["a"], "a/lum_bin_log_10_3.bin");
  EXPECT_EQ(j["pairs"][1]["b"], "b/lum_bin_log_31_d.bin");
  // A pair that differs makes the runs differ; a bad log is trouble.
  dir_.WriteFile("b/lum_bin_log_42_1.bin", FramesLog({Frame(1, 3)}));
  EXPECT_EQ(Run({"diff", "a", "b"}).status, 1);
  dir_.WriteFile("b/lum_bin_log_42_1.bin", "not a log");
  EXPECT_EQ(Run({"diff", "a", "b"}).status, 2);
  EXPECT_EQ(Run({"diff", "a", "a/lum_bin_log_10_5.bin"}).status, 2);
}

// The page of many logs grows by a few KiB a log, however long the logs.
TEST_F(LumBinlogMany, ReportOfManyLogsStaysSmall) {
  std::vector<FrameSpec> frames;
  for (uint32_t f = 1; f <= 5000; ++f) frames.push_back(Frame(f, f % 13));
  dir_.WriteFile("one.bin", FramesLog(frames));
  dir_.WriteFile("run/.keep", "");
  ASSERT_EQ(link((dir_.path() + "/one.bin").c_str(), (dir_.path() + "/run/lum_bin_log_1_0.bin").c_str()), 0);
  ASSERT_EQ(Run({"report", "-o", "one.html", "run"}).status, 0);
  for (int i = 1; i < 100; ++i)
    ASSERT_EQ(link((dir_.path() + "/one.bin").c_str(),
                   (dir_.path() + "/run/lum_bin_log_1_" + std::to_string(i) + ".bin").c_str()),
              0);
  ToolRun r = Run({"report", "-o", "many.html", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t one = lum_test::ReadAll(dir_.path() + "/one.html").size();
  const size_t many = lum_test::ReadAll(dir_.path() + "/many.html").size();
  EXPECT_LT(many - one, 99u * 8192) << one << " " << many;
}

// Logs compressed by their user (gzip, zstd: told by their first bytes, not
// their names) read as the log itself, from a file, a pipe and a directory.
TEST_F(LumBinlogMany, CompressedLogs) {
  std::vector<FrameSpec> frames;
  for (uint32_t f = 1; f <= 200; ++f) frames.push_back(Frame(f, f % 11));
  const std::string log = FramesLog(frames);
  dir_.WriteFile("plain.bin", log);
  dir_.WriteFile("run/lum_bin_log_1_a.bin.gz", lum_test::Gzip(log));
  dir_.WriteFile("run/lum_bin_log_2_b.bin.zst", lum_test::Zstd(log));
  dir_.WriteFile("named-plainly.bin", lum_test::Zstd(log));
  for (const char* sub : {"stats", "json", "dump", "check"}) {
    SCOPED_TRACE(sub);
    const std::string want = Run({sub, "plain.bin"}).out;
    if (std::string(sub) != "check") {
      EXPECT_EQ(Run({sub, "run/lum_bin_log_1_a.bin.gz"}).out, want);
      EXPECT_EQ(Run({sub, "named-plainly.bin"}).out, want);
      // Standard input, a pipe: the compression from the first bytes read.
      EXPECT_EQ(Piped("cat run/lum_bin_log_2_b.bin.zst | '" LUM_BINLOG_TOOL "' " + std::string(sub) + " -"), want);
    }
  }
  ToolRun table = Run({"stats", "run"});
  EXPECT_EQ(table.status, 0) << table.err;
  std::vector<std::string> gz = TableRow(table.out, "run/lum_bin_log_1_a.bin.gz");
  std::vector<std::string> zst = TableRow(table.out, "run/lum_bin_log_2_b.bin.zst");
  ASSERT_GE(gz.size(), 10u) << table.out;
  EXPECT_EQ(gz[3], "200");
  EXPECT_EQ(std::vector<std::string>(gz.begin() + 3, gz.end()), std::vector<std::string>(zst.begin() + 3, zst.end()));
  // A stream cut short: an error naming the compressed offset (exit 1).
  const std::string gzip = lum_test::Gzip(log);
  dir_.WriteFile("cut.bin.gz", gzip.substr(0, gzip.size() / 2));
  ToolRun cut = Run({"check", "cut.bin.gz"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_THAT(cut.err, HasSubstr("cannot be decompressed past this point"));
  EXPECT_THAT(cut.err, HasSubstr("compressed offset " + std::to_string(gzip.size() / 2)));
}

TEST(LumBinlogLogNames, ProcessAndContextFromTheName) {
  struct Case {
    const char* path;
    bool named;
    uint64_t pid;
    const char* context;
    unsigned sequence;
  } cases[] = {
      {"lum_bin_log_4242_798c16e0.bin", true, 4242, "798c16e0", 1},
      {"/data/misc/gpu/lum_bin_log_1_a.3.bin", true, 1, "a", 3},
      {"lum_bin_log_12_ff.bin.gz", true, 12, "ff", 1},
      {"lum_bin_log_12_ff.2.bin.zst", true, 12, "ff", 2},
      {"lum_bin_log_x_a.bin", false, 0, "", 1},
      {"lum_bin_log_1.bin", false, 0, "", 1},
      {"lum_bin_log_1_.bin", false, 0, "", 1},
      {"lum_bin_log_1_a.bin.txt", false, 0, "", 1},
      {"lum_bin_log_1_a.x.bin", false, 0, "", 1},
      {"lum_bin_log_1_a..bin", false, 0, "", 1},
      {"lum_bin_log_1_a-2.bin", false, 0, "", 1},
      {"log.bin", false, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    lumlog::LogFile log;
    EXPECT_EQ(lumlog::ParseLogName(c.path, &log), c.named);
    EXPECT_EQ(log.pid, c.pid);
    EXPECT_EQ(log.context, c.context);
    EXPECT_EQ(log.sequence, c.sequence);
  }
}

// A directory of 1,000 logs read on 8 threads: the tool's peak resident
// memory (its child's, by getrusage) stays under 64 MiB.
TEST_F(LumBinlogMany, ThousandLogsInBoundedMemory) {
  std::vector<FrameSpec> frames;
  for (uint32_t f = 1; f <= 3000; ++f) frames.push_back(Frame(f, 20));
  dir_.WriteFile("one.bin", FramesLog(frames));  // about 1.2 MB
  dir_.WriteFile("run/.keep", "");
  for (int i = 0; i < 1000; ++i) {
    const std::string name = dir_.path() + "/run/lum_bin_log_" + std::to_string(1000 + i / 7) + "_" +
                             std::to_string(i) + "a.bin";
    ASSERT_EQ(link((dir_.path() + "/one.bin").c_str(), name.c_str()), 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats", "--each", "-j8", "run"}, std::vector<std::string>{"check", "-j8", "run"}}) {
    SCOPED_TRACE(args[0]);
    const pid_t pid = lum_test::StartTool(dir_.path(), args);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // (A sanitizer's shadow memory is its own, not the tool's.)
    if (!LUM_UNDER_THREAD_SANITIZER && !LUM_UNDER_ADDRESS_SANITIZER) EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";
    EXPECT_THAT(lum_test::ReadAll(dir_.path() + "/.stdout"), HasSubstr("1000 logs"));
  }
}

}  // namespace
