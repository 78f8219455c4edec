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
  const size_t at = dom.find("id=\"frame-view\" data-frame=\"");
  ASSERT_NE(at, std::string::npos);
  const uint64_t first = std::stoull(dom.substr(at + 28));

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
