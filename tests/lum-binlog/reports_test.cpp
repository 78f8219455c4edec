// What lum-binlog's reports say, read where a user reads them: check's
// record count, stats' draws of every kind, 64-bit values in JSON on every
// path, a follow of a file growing a byte at a time or stopped while it
// decodes, and diff's frame numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::AsString;
using lum_test::BinLogBytes;
using lum_test::FinishTool;
using lum_test::RunTool;
using lum_test::StartTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;

class LumBinlogReports : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(dir_.path(), args); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  lum_test::ScratchDir dir_;
};

// Records of each way the reader takes them: numbers only (counted without
// being handed out), numbers with enumerations, texts, element arrays, and
// numbers only again at the very end of the data.
TEST_F(LumBinlogReports, CheckCountsEveryRecordOfWholeAndCutLogs) {
  BinLogBytes b(0x40);
  b.Preamble();  // the Version record: 1
  b.Define("FboAttachment");  // (defined before the records that hold them)
  b.Define("FboAttach");
  uint64_t records = 1;
  std::vector<size_t> starts;
  for (uint32_t i = 0; i < 300; ++i) {
    starts.push_back(b.size());
    switch (i % 5) {
      case 0: b.Begin("DrawArrays").U32(4).U32(0).U32(3).U32(1).End(); break;
      case 1: b.Begin("Flush").U32(i % 3).End(); break;
      case 2: b.Begin("DriverFlow").Str("text " + std::to_string(i)).End(); break;
      case 3:
        b.Begin("FboAttach").Str("glFramebufferTexture2D");
        b.Begin("FboAttachment").Str("color").U32(0).U64(0x1000).U32(1).U64(0x2000).End();
        b.End();
        break;
      case 4: b.Begin("Swap").U32(i).End(); break;
    }
    ++records;
  }
  const std::string whole = AsString(b);
  dir_.WriteFile("whole.bin", whole);
  ToolRun r = Run({"check", "whole.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "whole.bin: valid, " + std::to_string(records) + " records, " + std::to_string(whole.size()) +
                       " bytes, 0 warnings\n");
  // Cut inside each of the last five records: the whole ones before it.
  for (size_t k = 1; k <= 5; ++k) {
    const size_t at = starts[starts.size() - k];
    SCOPED_TRACE(at);
    dir_.WriteFile("cut.bin", whole.substr(0, at + 2));
    r = Run({"check", "cut.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cut.bin: cut short at " + std::to_string(at) + " (0x" + [&] {
      std::ostringstream s;
      s << std::hex << at;
      return s.str();
    }() + "), after " + std::to_string(records - k) + " whole records\n");
  }
}

// One frame of each draw kind, several of each: stats adds them all up as
// draws, the frame's and the total.
TEST_F(LumBinlogReports, StatsCountsEveryDrawKindAsDraws) {
  BinLogBytes b(0x40);
  b.Preamble();
  for (uint32_t frame = 1; frame <= 2; ++frame) {
    for (int i = 0; i < 1; ++i) b.Begin("DrawArrays").U32(4).U32(0).U32(3).U32(1).End();
    for (int i = 0; i < 2; ++i) b.Begin("DrawElements").U32(4).U32(3).U32(0x1403).U64(0x10).U32(1).End();
    for (int i = 0; i < 4; ++i) b.Begin("DrawArraysIndirect").U32(4).U64(0x20).U32(3).U32(1).End();
    for (int i = 0; i < 8; ++i) b.Begin("DrawElementsIndirect").U32(4).U32(3).U32(0x1403).U64(0x30).U32(1).End();
    b.Begin("Swap").U32(frame).End();
  }
  dir_.WriteFile("draws.bin", AsString(b));
  const ToolRun r = Run({"stats", "draws.bin"});
  EXPECT_EQ(r.status, 0);
  // total, min and its frame, mean, max and its frame.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  draws +30 +15 +1 +15\\.0 +15 +1\n"))) << r.out;
}

// Every 64-bit field ("l") is a JSON string with its decimal digits on each
// path the writer takes: records of numbers only, with an enumeration, with
// a text, with an element array, and the elements themselves.
TEST_F(LumBinlogReports, SixtyFourBitValuesAreStringsOnEveryJsonPath) {
  const uint64_t big = (uint64_t(1) << 63) + 5;
  BinLogBytes b(0x40);
  b.Preamble();
  b.CustomKind(0xe0, "Numbers", {"iA", "lBig", "iB"});
  b.CustomKind(0xe1, "Named", {"eFlush Reason", "lBig"});
  b.CustomKind(0xe2, "Texted", {"sName", "lBig"});
  b.CustomKind(0xe3, "Item", {"lBig", "iC"});
  b.CustomKind(0xe4, "Holder", {"lBig", "aoItem"});
  b.U8(0xe0).U32(1).U64(big).U32(2).End();
  b.U8(0xe1).U32(1).U64(big).End();
  b.U8(0xe2).Str("t").U64(big).End();
  b.U8(0xe4).U64(big).U8(0xe3).U64(big).U32(3).End().U8(0xe3).U64(big).U32(4).End().End();
  dir_.WriteFile("wide.bin", AsString(b));
  const ToolRun r = Run({"json", "wide.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int bigs = 0;
  while (std::getline(lines, line)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j["type"] != "record") continue;
    std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& rec) {
      ASSERT_TRUE(rec["fields"].contains("Big")) << rec;
      EXPECT_EQ(rec["fields"]["Big"], std::to_string(big)) << rec;
      ++bigs;
      if (rec["fields"].contains("Item"))
        for (const nlohmann::json& e : rec["fields"]["Item"]) visit(e);
    };
    if (j["kind"] != "Version") visit(j);
  }
  EXPECT_EQ(bigs, 6);
}

// A log written a byte at a time, each byte read before the next comes:
// the follow's output is that of the whole file, with nothing called cut.
TEST_F(LumBinlogReports, AFollowOfAFileGrowingByOneByteReadsItWhole) {
  BinLogBytes b(0x40);
  b.Define("FboAttachment");
  b.Begin("DrawArrays").U32(4).U32(0).U32(3).U32(1).End();
  b.Begin("DriverFlow").Str("a text").End();
  b.Begin("FboAttach").Str("f");
  b.Begin("FboAttachment").Str("c").U32(0).U64(1).U32(1).U64(2).End();
  b.End();
  b.Begin("Swap").U32(1).End();
  const std::string log = AsString(b);
  dir_.WriteFile("whole.bin", log);
  dir_.WriteFile("grow.bin", "");
  const char* subs[] = {"dump", "json", "stats"};
  std::vector<pid_t> pids;
  for (const char* sub : subs) pids.push_back(StartTool(dir_.path(), {sub, "--follow", "grow.bin"}, sub));
  for (size_t n = 1; n <= log.size(); ++n) {
    {
      std::ofstream out(Path("grow.bin"), std::ios::binary | std::ios::app);
      out << log[n - 1];
    }
    for (pid_t pid : pids) ASSERT_TRUE(lum_test::WaitUntilRead(pid, "/grow.bin", off_t(n))) << n;
  }
  for (pid_t pid : pids) kill(pid, SIGINT);
  for (size_t i = 0; i < std::size(subs); ++i) {
    SCOPED_TRACE(subs[i]);
    const ToolRun followed = FinishTool(dir_.path(), pids[i], subs[i]);
    const ToolRun whole = Run({subs[i], "whole.bin"});
    EXPECT_EQ(followed.status, 0);
    EXPECT_EQ(followed.err, "");
    EXPECT_EQ(followed.out, whole.out);
  }
}

// Stopped while it decodes a long file (not waiting at its end): it stops
// there, with whole lines out and the totals of what it read.
TEST_F(LumBinlogReports, AFollowStoppedWhileItDecodesStopsThere) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flow = b.Define("DriverFlow");
  const uint8_t swap = b.Define("Swap");
  const size_t head = b.size();
  for (uint32_t i = 0; i < 64; ++i) b.U8(flow).Str("binning chosen").End().U8(swap).U32(i).End();
  const std::string all = AsString(b);
  const std::string chunk = all.substr(head);
  {
    std::ofstream out(Path("long.bin"), std::ios::binary);
    out << all.substr(0, head);
    for (int i = 0; i < 40000; ++i) out << chunk;  // 1.28 M frames, some 40 MB
  }
  const uint64_t frames = 40000u * 64;
  for (const char* sub : {"stats", "dump"}) {
    SCOPED_TRACE(sub);
    const pid_t pid = StartTool(dir_.path(), {sub, "--follow", "long.bin"});
    // Once it has read a window or so, well before the end.
    bool started = false;
    for (int i = 0; i < 20000 && !started; ++i) {
      for (long long pos : lum_test::ReadPositions(pid, "/long.bin")) started = started || pos > 0;
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    const ToolRun r = FinishTool(dir_.path(), pid);
    EXPECT_EQ(r.status, 0) << r.err;
    if (std::string(sub) == "stats") {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\nFrames: ([0-9]+)\n"))) << r.out.substr(0, 400);
      EXPECT_LT(std::stoull(m[1]), frames);
    } else {
      ASSERT_FALSE(r.out.empty());
      EXPECT_EQ(r.out.back(), '\n');
      EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), std::ptrdiff_t(2 * frames));
    }
  }
}

// Frames compared by their place in each log: when their numbers differ,
// both are named, in text and in JSON.
TEST_F(LumBinlogReports, DiffNamesBothFrameNumbers) {
  std::vector<lum_test::FrameSpec> a, b;
  for (uint32_t i = 1; i <= 3; ++i) {
    a.push_back({i, 2 * i});
    b.push_back({i + 100, 2 * i});
  }
  b[1].draws = 9;
  dir_.WriteFile("a.bin", lum_test::FramesLog(a));
  dir_.WriteFile("b.bin", lum_test::FramesLog(b));
  const ToolRun r = Run({"diff", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("  frame 2 (number 2 in A, 102 in B): draws 4 -> 9\n"));
  const ToolRun j = Run({"diff", "--json", "a.bin", "b.bin"});
  const nlohmann::json d = nlohmann::json::parse(j.out);
  ASSERT_EQ(d["frames"]["differ"].size(), 1u);
  EXPECT_EQ(d["frames"]["differ"][0]["numberA"], 2);
  EXPECT_EQ(d["frames"]["differ"][0]["numberB"], 102);
}

}  // namespace
