// lum-binlog frame as people and scripts run it: its bounds (passes, bins,
// the grid's picture), names from the file escaped, and its exit statuses
// and messages. What it prints of real frames is held to the host driver's
// rules in tests/host_driver/frame_view_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/lum-binlog/pass_log.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::GridBins;
using lum_test::PassLog;
using lum_test::PassSpec;
using lum_test::RunTool;
using lum_test::ToolRun;
using lum_test::WriteAll;
using ::testing::HasSubstr;
using ::testing::Not;

// Peak memory is a property of the default flavour: a sanitizer's own
// shadow and quarantine come on top.
constexpr bool kMeasured = !LUM_UNDER_ADDRESS_SANITIZER && !LUM_UNDER_THREAD_SANITIZER;

class FrameTool : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& args, const std::string& input = "") {
    return RunTool(dir_.path(), args, input);
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  lum_test::ScratchDir dir_;
};

PassSpec Binned(uint32_t id, uint32_t width, uint32_t height, uint32_t bin) {
  PassSpec p;
  p.id = id;
  p.fbo = 0x5000, p.fboName = 2;
  p.draws = 8;
  p.surfaces = {{"color", 0x7100, 0x8058, width * 4, 4}};
  p.width = width, p.height = height;
  p.mode = "Binning", p.reason = "Heuristics";
  p.binWidth = p.binHeight = bin;
  p.binsX = (width + bin - 1) / bin, p.binsY = (height + bin - 1) / bin;
  p.loadMask = 1, p.storeMask = 1;
  p.bins = GridBins(width, height, bin, bin, 1, 1);
  p.end = "FlushComplete";
  return p;
}

// A frame of 300 passes of 1,000 bins each, and one of a 100x50 grid: what
// is kept stops at the bounds (256 passes, 1,024 bins a pass, 8,192 a
// frame), says so, and the memory stays small.
TEST_F(FrameTool, KeepsAFrameWithinItsBoundsAndSaysWhatItCut) {
  PassLog log;
  for (uint32_t i = 0; i < 300; ++i) log.Pass(Binned(i, 800, 1280, 32));  // 25 x 40 bins
  log.Swap(1);
  log.Pass(Binned(300, 1600, 800, 16));  // 100 x 50 bins
  log.Swap(2);
  WriteAll(Path("big.bin"), log.bytes());

  const ToolRun json = Run({"frame", "--json", "1", "big.bin"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json one = nlohmann::json::parse(json.out);
  EXPECT_EQ(one["passCount"], 300);
  EXPECT_EQ(one["passes"].size(), 256u);
  size_t bins = 0;
  for (const nlohmann::json& p : one["passes"]) {
    EXPECT_EQ(p["binCount"], 1000);
    bins += p["bins"].size();
  }
  EXPECT_EQ(bins, 8192u);
  if (kMeasured) EXPECT_LT(json.maxRssKiB, 64 * 1024);
  const ToolRun text = Run({"frame", "1", "big.bin"});
  EXPECT_THAT(text.out, HasSubstr("\n... 44 more passes not kept (at most 256 a frame)\n"));
  EXPECT_THAT(text.out, HasSubstr(", ? not kept):\n"));

  const ToolRun two = Run({"frame", "--json", "2", "big.bin"});
  const nlohmann::json grid = nlohmann::json::parse(two.out);
  EXPECT_EQ(grid["passes"][0]["binCount"], 5000);
  EXPECT_EQ(grid["passes"][0]["bins"].size(), 1024u);
  // The picture: 64 columns of 32 rows at most; the bins kept are the first
  // 1,024 in the log's order, rows 0 to 9 and 24 bins of row 10.
  const ToolRun picture = Run({"frame", "2", "big.bin"});
  EXPECT_THAT(picture.out, HasSubstr("\n    " + std::string(64, 'B') + "\n"));
  EXPECT_THAT(picture.out, HasSubstr("\n    " + std::string(24, 'B') + std::string(40, '?') + "\n"));
  EXPECT_THAT(picture.out, HasSubstr("\n    (the first 64 columns and 32 rows of 100x50 shown)\n"));
  EXPECT_THAT(picture.out, Not(HasSubstr(std::string(65, 'B'))));
}

// Names from the file reach the terminal escaped; JSON gets them whole.
TEST_F(FrameTool, EscapesNamesFromTheFile) {
  PassLog log;
  PassSpec p = Binned(1, 64, 64, 32);
  p.surfaces[0].type = "col\x1b]0;owned\x07or";
  log.Pass(p).Swap(1);
  WriteAll(Path("names.bin"), log.bytes());
  const ToolRun text = Run({"frame", "1", "names.bin"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("attachments: col\\x1b]0;owned\\x07or 0 at 0x7100"));
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  const ToolRun json = Run({"frame", "--json", "1", "names.bin"});
  EXPECT_EQ(nlohmann::json::parse(json.out)["passes"][0]["attachments"][0]["type"], "col\x1b]0;owned\x07or");
}

// Exit statuses: 0 a frame printed (from standard input too, and from a
// log cut after it, with the warning), 1 a frame the log lacks (saying
// what it has), a file that cannot be opened or is not a log, 2 bad usage.
TEST_F(FrameTool, ExitStatusesAndMessages) {
  PassLog log;
  log.Pass(Binned(1, 64, 64, 32)).Swap(4).Pass(Binned(2, 64, 64, 32)).Swap(5).Pass(Binned(3, 64, 64, 32)).Swap(9);
  const std::string bytes = log.bytes();
  WriteAll(Path("log.bin"), bytes);
  WriteAll(Path("cut.bin"), bytes.substr(0, bytes.size() - 8));  // inside the last "Swap"
  WriteAll(Path("none.bin"), PassLog().Pass(Binned(1, 64, 64, 32)).bytes());
  WriteAll(Path("text.txt"), "not a log\n");

  EXPECT_EQ(Run({"frame", "5", "log.bin"}).status, 0);
  const ToolRun in = Run({"frame", "9", "-"}, Path("log.bin"));
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_THAT(in.out, HasSubstr("Frame 9 (the log's 3rd frame"));
  const ToolRun cut = Run({"frame", "5", "cut.bin"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_THAT(cut.out, HasSubstr("Frame 5 (the log's 2nd frame"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"frame", "6", "log.bin"}, 1, "lum-binlog: log.bin has no frame 6: it has 3 frames, the first numbered 4, the last 9\n"},
      {{"frame", "9", "cut.bin"}, 1, "lum-binlog: cut.bin has no frame 9: it has 2 frames, the first numbered 4, the last 5, as far as it could be read\n"},
      {{"frame", "0", "none.bin"}, 1, "lum-binlog: none.bin has no frame 0: it has no frames (no \"Swap\" or \"EndFrame\" records)\n"},
      {{"frame", "1", "missing.bin"}, 1, "lum-binlog: cannot open missing.bin"},
      {{"frame", "1", "text.txt"}, 1, "text.txt"},
      {{"frame", "x", "log.bin"}, 2, "N"},
      {{"frame", "-1", "log.bin"}, 2, ""},
      {{"frame", "1"}, 2, "FILE"},
      {{"frame", "1", "."}, 2, "lum-binlog: frame reads one log, not a directory: .\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args[1] << " " << c.args.back();
    EXPECT_TRUE(r.out.empty()) << c.args[1] << " " << c.args.back() << ": " << r.out;
  }

  const ToolRun help = Run({"frame", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Examples:\n  lum-binlog frame 1 log.bin\n"));
}

}  // namespace
