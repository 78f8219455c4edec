// The demo's log in the report's frame view, in headless Chromium: its first
// frame's three passes in order with their modes and reasons (as
// demo_test.cpp works them out from the host driver's rules), the binned
// window's grid of as many bins as its "Bucket" says, the resolve in the
// window's pass; and the next frame when the page is asked for it.
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/demo_run.h"
#include "tests/host_driver/host_stage.h"
#include "tests/lum-binlog/chromium_support.h"

namespace lum_host_test {
namespace {

using lum_test::kChromium;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DemoReport, TheFrameViewShowsTheDemosPasses) {
  LUM_NEED_CHROMIUM();
  HostStage stage("debug.lum.binlog=1\n");
  std::string output;
  ASSERT_TRUE(RunDemo("demo.png", &output)) << output;
  unlink("demo.png");
  const size_t fallback = output.find("no multisampled pass");
  if (fallback != std::string::npos) GTEST_SKIP() << output.substr(0, output.find('\n', fallback));
  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const lum_test::ToolRun r = lum_test::RunTool(cwd, {"report", "-o", "demo.html", "data/misc/gpu/" + logs[0]});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = std::string(cwd) + "/demo.html";

  // The first frame at first: the scene and the multisampled object
  // direct, the window binned into 2x2 bins, the resolve inside it.
  std::string dom = lum_test::Chromium(cwd, "--dump-dom", page);
  EXPECT_EQ(dom.find("data-script-errors=\""), std::string::npos) << dom.substr(dom.find("data-script-errors"), 300);
  lum_test::Pane p = lum_test::PaneOf(dom, 0);
  EXPECT_EQ(p.held, "1");
  EXPECT_THAT(p.modes, ElementsAre("Direct", "Direct", "Binning"));
  EXPECT_THAT(p.reasons, ElementsAre("Low Vert or Bin Count", "Low Vert or Bin Count", "Heuristics"));
  EXPECT_THAT(p.bins, ElementsAre("4"));
  EXPECT_THAT(dom, HasSubstr("data-event=\"resolve\""));
  // The scene's attachments as lum-binlog frame prints them: the RGBA
  // texture (GL_RGBA, 0x1908) of 4 bytes a pixel, the 16-bit depth
  // (GL_DEPTH_COMPONENT16, 0x81a5) of 2.
  EXPECT_THAT(dom, HasSubstr("color 0: 256x256, format 0x1908, 4 bytes a pixel, 1 sample"));
  EXPECT_THAT(dom, HasSubstr("depth 1: 256x256, format 0x81a5, 2 bytes a pixel, 1 sample"));
  const size_t at = dom.find("id=\"frame-view\" data-frame=\"");
  ASSERT_NE(at, std::string::npos);
  const uint64_t first = std::stoull(dom.substr(at + 28));

  // lum-binlog frame prints the same passes, modes, reasons and bins.
  const lum_test::ToolRun text =
      lum_test::RunTool(cwd, {"frame", "--json", std::to_string(first), "data/misc/gpu/" + logs[0]});
  ASSERT_EQ(text.status, 0) << text.err;
  const nlohmann::json frame = nlohmann::json::parse(text.out);
  std::vector<std::string> modes, reasons, bins;
  for (const nlohmann::json& pass : frame.at("passes")) {
    modes.push_back(pass.at("mode"));
    reasons.push_back(pass.at("reason"));
    const uint64_t count = pass.at("binsX").get<uint64_t>() * pass.at("binsY").get<uint64_t>();
    if (count > 1) bins.push_back(std::to_string(count));
  }
  EXPECT_EQ(modes, p.modes);
  EXPECT_EQ(reasons, p.reasons);
  EXPECT_EQ(bins, p.bins);

  // The next frame: the same passes, another frame in the view.
  const std::string next = std::to_string(first + 1);
  dom = lum_test::Chromium(cwd, "--dump-dom", page + "#frame=" + next);
  EXPECT_THAT(dom, HasSubstr("id=\"frame-view\" data-frame=\"" + next + "\""));
  p = lum_test::PaneOf(dom, 0);
  EXPECT_EQ(p.held, "1");
  EXPECT_THAT(p.modes, ElementsAre("Direct", "Direct", "Binning"));
  if (const char* keep = getenv("LUM_DEMO_REPORT_SHOT")) {
    lum_test::Chromium(cwd, std::string("--window-size=1400,1800 --screenshot=") + keep, page);
  }
}

}  // namespace
}  // namespace lum_host_test
