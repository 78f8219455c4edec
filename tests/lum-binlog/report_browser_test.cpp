// The HTML report in a real headless browser (Debian's chromium): the page
// runs without script errors, draws every chart, and a screenshot shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "tests/lum-binlog/chromium_support.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::Chromium;
using lum_test::PixelsNear;
using lum_test::kChromium;

TEST(LumBinlogReport, RendersInHeadlessChromium) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  dir.WriteFile("log.bin", lum_test::SampleLog());
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "-o", "report.html", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = dir.path() + "/report.html";

  const std::string dom = Chromium(dir.path(), "--dump-dom", page);
  // The page's error handler keeps every script error in this attribute.
  const size_t errors = dom.find("data-script-errors=\"");
  EXPECT_EQ(errors, std::string::npos) << dom.substr(errors, 300);
  // Two per-frame charts and seven histograms.
  EXPECT_NE(dom.find("data-charts-ready=\"9\""), std::string::npos) << dom.substr(0, 2000);
  // Draws and flushes always; of the other counts, those the log has (a
  // bucket a frame) from the start, the all-zero ones only in the legend.
  EXPECT_NE(dom.find("data-frame-series=\"draws per frame;flushes per frame;buckets per frame\""), std::string::npos)
      << dom.substr(0, 2000);

  const std::string shot = dir.path() + "/report.png";
  Chromium(dir.path(), "--screenshot=" + shot, page);
  // The charts' first two colours (draws and the first histogram in blue,
  // buckets of the second render mode in red) fill clearly visible areas.
  EXPECT_GT(PixelsNear(shot, 0x33, 0x66, 0xcc), 5000u);
  EXPECT_GT(PixelsNear(shot, 0xdc, 0x39, 0x12), 2000u);
  if (const char* keep = getenv("LUM_REPORT_SCREENSHOT"))
    lum_test::WriteAll(keep, lum_test::ReadAll(shot));
}

// Two logs in one page: every chart drawn, the second log's histogram bars
// in their own colour.
TEST(LumBinlogReport, TwoLogsInEachChart) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  std::vector<lum_test::FrameSpec> a, b;
  for (uint32_t i = 1; i <= 30; ++i) {
    a.push_back({i, 10 + i % 7});
    b.push_back({i, 20 + i % 5, i % 3 ? 1u : 14u});
  }
  dir.WriteFile("a.bin", lum_test::FramesLog(a));
  dir.WriteFile("b.bin", lum_test::FramesLog(b));
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "-o", "two.html", "a.bin", "b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = dir.path() + "/two.html";
  const std::string dom = Chromium(dir.path(), "--dump-dom", page);
  const size_t errors = dom.find("data-script-errors=\"");
  EXPECT_EQ(errors, std::string::npos) << dom.substr(errors, 300);
  // The per-frame chart and the flush-reason histogram (no buckets, no KHR).
  EXPECT_NE(dom.find("data-charts-ready=\"2\""), std::string::npos) << dom.substr(0, 2000);
  const std::string shot = dir.path() + "/two.png";
  Chromium(dir.path(), "--screenshot=" + shot, page);
  EXPECT_GT(PixelsNear(shot, 0x33, 0x66, 0xcc), 2000u);  // A
  EXPECT_GT(PixelsNear(shot, 0xff, 0x99, 0x00), 2000u);  // B
}

// A page of a directory of logs: each log's charts drawn when its section is
// opened (here through the page's address).
TEST(LumBinlogReport, ADirectoryOfLogs) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  dir.WriteFile("run/lum_bin_log_1_a.bin", lum_test::SampleLog());
  std::vector<lum_test::FrameSpec> frames;
  for (uint32_t i = 1; i <= 300; ++i) frames.push_back({i, 10 + i % 7});
  dir.WriteFile("run/lum_bin_log_2_b.bin", lum_test::FramesLog(frames));
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "-o", "run.html", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = dir.path() + "/run.html";
  // The sample log: its frames and its seven histograms...
  std::string dom = Chromium(dir.path(), "--dump-dom", page + "#log-0");
  EXPECT_EQ(dom.find("data-script-errors=\""), std::string::npos) << dom.substr(dom.find("data-script-errors"), 300);
  EXPECT_TRUE(std::regex_search(dom, std::regex("data-log=\"0\"[^>]*data-charts=\"8\""))) << dom.substr(0, 3000);
  EXPECT_FALSE(std::regex_search(dom, std::regex("data-log=\"1\"[^>]*data-charts=")));  // not opened
  // ...the other: frames and flush reasons.
  dom = Chromium(dir.path(), "--dump-dom", page + "#log-1");
  EXPECT_TRUE(std::regex_search(dom, std::regex("data-log=\"1\"[^>]*data-charts=\"2\""))) << dom.substr(0, 3000);
}

}  // namespace
