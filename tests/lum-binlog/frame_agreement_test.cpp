// The report's frame view and `lum-binlog frame` show a frame the same way
// (README, "A frame's render passes"): every frame the page holds is, to
// the byte, what `frame --json` prints of it, from a file and through a
// pipe, whether the page builds it at the end or at once (`--frames`), and
// for frames whose passes depend on what came before them: a pass left open
// by the frame before (its later records left out), a GMEM budget that
// changes (the last one up to the frame's end), and a frame past the bound
// of pass records a frame keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "tests/lum-binlog/pass_log.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::PassLog;
using lum_test::PassSpec;
using lum_test::RunTool;
using lum_test::ToolRun;

constexpr uint32_t kFrameRecords = 1u << 16;  // README: pass records a frame keeps

PassSpec Window(uint32_t id) {
  PassSpec p;
  p.id = id;
  p.draws = 2;
  p.surfaces = {{"color", 0x7200, 0x8058, 1200, 4}};
  p.width = 300, p.height = 200;
  p.flush = "Swap";
  return p;
}

PassSpec Binned(uint32_t id) {
  PassSpec p;
  p.id = id;
  p.fbo = 0x5000, p.fboName = 3;
  p.draws = 5, p.clears = 1;
  p.surfaces = {{"color", 0x7100, 0x8058, 4096, 4}};
  p.width = p.height = 1024;
  p.mode = "Binning", p.reason = "Heuristics";
  p.binWidth = p.binHeight = 512, p.binsX = p.binsY = 2;
  p.storeMask = 1;
  p.bins = lum_test::GridBins(1024, 1024, 512, 512, 0, 1);
  p.flush = "FboChanged";
  return p;
}

std::string Log() {
  PassLog log;
  log.Gmem(1u << 20);
  log.Pass(Binned(1)).Pass(Window(2)).Swap(1);
  // Pass 5 is still open when frame 2 closes: its end in frame 3 is left
  // out of frame 3.
  PassSpec open = Window(5);
  open.end = "", open.flush = "";
  log.Pass(open).Swap(2);
  log.End(5, 0, 0, "FlushComplete").Flush("API");
  log.Pass(Window(6)).Swap(3);
  log.Gmem(2u << 20);
  log.Pass(Binned(7)).Swap(4);
  // More pass records than a frame keeps: the pass after them is left out.
  for (uint32_t i = 0; i < kFrameRecords + 10; ++i) log.Flush("API");
  log.Pass(Window(8)).Swap(5);
  log.Pass(Window(9)).Swap(6);
  return log.bytes();
}

// The page's frame data of its one log, by frame number.
std::map<uint64_t, nlohmann::json> PageFrames(const std::string& page) {
  const std::string open = "<script id=\"lum-frames\" type=\"application/json\">";
  const size_t at = page.find(open);
  std::map<uint64_t, nlohmann::json> frames;
  if (at == std::string::npos) return frames;
  const size_t from = at + open.size(), to = page.find("</script>", from);
  const nlohmann::json data = nlohmann::json::parse(page.substr(from, to - from));
  for (const nlohmann::json& f : data["runs"][0]["data"]) frames[f["frame"]] = f;
  return frames;
}

TEST(LumBinlogFrameAgreement, EveryFrameThePageHoldsIsWhatFramePrints) {
  lum_test::ScratchDir dir;
  const std::string bytes = Log();
  dir.WriteFile("log.bin", bytes);
  std::map<uint64_t, nlohmann::json> printed;
  for (uint64_t n = 1; n <= 6; ++n) {
    for (bool pipe : {false, true}) {
      const ToolRun r = RunTool(dir.path(), {"frame", "--json", std::to_string(n), pipe ? "-" : "log.bin"},
                                pipe ? dir.path() + "/log.bin" : "");
      ASSERT_EQ(r.status, 0) << n << r.err;
      const nlohmann::json f = nlohmann::json::parse(r.out);
      if (pipe) EXPECT_EQ(f, printed[n]) << "frame " << n << " through a pipe";
      else printed[n] = f;
    }
  }
  // What the rules give, whoever reads them.
  ASSERT_EQ(printed[3]["passes"].size(), 1u);
  EXPECT_EQ(printed[3]["passes"][0]["bucket"], 6);
  ASSERT_EQ(printed[3]["events"].size(), 1u);  // the flush after pass 5's end ended no pass of frame 3
  EXPECT_EQ(printed[3]["events"][0]["reason"], "API");
  EXPECT_EQ(printed[1]["gmemBytes"], 1 << 20);
  EXPECT_EQ(printed[4]["gmemBytes"], 2 << 20);
  EXPECT_EQ(printed[5]["recordsCut"], true);
  EXPECT_EQ(printed[5]["eventCount"], kFrameRecords);
  EXPECT_EQ(printed[5]["passes"].size(), 0u);
  EXPECT_EQ(printed[6]["recordsCut"], false);

  for (const char* frames : {"", "3", "1-6"}) {
    for (bool pipe : {false, true}) {
      std::vector<std::string> args = {"report", "-o", "r.html"};
      if (*frames) args.insert(args.end(), {"--frames", frames});
      args.push_back(pipe ? "-" : "log.bin");
      const ToolRun r = RunTool(dir.path(), args, pipe ? dir.path() + "/log.bin" : "");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::map<uint64_t, nlohmann::json> held = PageFrames(lum_test::ReadAll(dir.path() + "/r.html"));
      EXPECT_EQ(held.size(), 6u) << "--frames " << frames << (pipe ? ", through a pipe" : "");
      for (const auto& [n, f] : held)
        EXPECT_EQ(f, printed[n]) << "frame " << n << ", --frames " << frames << (pipe ? ", through a pipe" : "");
    }
  }
}

}  // namespace
