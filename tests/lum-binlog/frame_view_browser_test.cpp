// The report's frame view in headless Chromium: a frame's passes in order
// with their modes and reasons, the binned pass's grid with as many bins as
// its "Bucket" says, another frame chosen by the page's own controls (next,
// the number field, a click on a per-frame chart's point), a frame the page
// does not hold, and two logs side by side with their differences marked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "tests/lum-binlog/chromium_support.h"
#include "tests/lum-binlog/pass_log.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::Chromium;
using lum_test::kChromium;
using lum_test::PassLog;
using lum_test::PassSpec;
using lum_test::PaneOf;
using lum_test::Pane;
using lum_test::SurfaceSpec;

// Frame N of the test logs: a direct pass into framebuffer object 3, then
// the window binned into `binsX` x 2 bins when `binned`, else direct.
void Frame(PassLog& log, uint32_t number, bool binned, uint32_t binsX = 2) {
  PassSpec fbo;
  fbo.id = number * 2;
  fbo.fbo = 0xf00;
  fbo.fboName = 3;
  fbo.draws = 1;
  fbo.surfaces = {{"color", 0x1000, 28, 1024, 32}, {"depth", 0x2000, 45, 1024, 32}};
  fbo.width = fbo.height = 256;
  fbo.end = "FboSwitch";
  fbo.flush = "FboChanged";
  log.Pass(fbo);
  PassSpec window;
  window.id = number * 2 + 1;
  window.draws = binned ? 6 : 2;
  window.clears = 1;
  window.surfaces = {{"color", 0x3000, 28, 4096, 32}};
  window.width = 1024, window.height = 512;
  if (binned) {
    window.mode = "Binning", window.reason = "Heuristics";
    window.binWidth = 1024 / binsX, window.binHeight = 256, window.binsX = binsX, window.binsY = 2;
    window.loadMask = 0, window.storeMask = 1;
    window.bins = lum_test::GridBins(1024, 512, window.binWidth, 256, 0, 1);
  } else {
    window.binWidth = 1024, window.binHeight = 512;
    window.bins = lum_test::GridBins(1024, 512, 1024, 512, 1, 1);
  }
  window.flush = "Swap";
  log.Pass(window);
  log.Swap(number);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The page with a script of the test's own run after the page's: it uses
// the page's controls and leaves what the view showed after each step.
std::string WithSteps(const std::string& page, const std::string& steps) {
  const std::string script = "<script>window.addEventListener('load', () => {\n"
                             "  const view = document.getElementById('frame-view');\n"
                             "  const seen = [];\n" + steps +
                             "  document.body.setAttribute('data-steps', seen.join(' '));\n});</script>";
  std::string out = page;
  out.insert(out.rfind("</body>"), script);
  return out;
}

TEST(LumBinlogFrameView, PassesGridAndOtherFrames) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  PassLog log;
  log.Gmem(1 << 20);
  for (uint32_t n = 1; n <= 6; ++n) Frame(log, n, n != 2);
  dir.WriteFile("log.bin", log.bytes());
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "-o", "report.html", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = dir.path() + "/report.html";

  // Frame 1 at first: its two passes in the log's order, the window's grid
  // of 2x2 bins.
  std::string dom = Chromium(dir.path(), "--dump-dom", page);
  EXPECT_EQ(dom.find("data-script-errors=\""), std::string::npos) << dom.substr(dom.find("data-script-errors"), 300);
  EXPECT_THAT(dom, ::testing::HasSubstr("data-frame=\"1\""));
  Pane p = PaneOf(dom, 0);
  EXPECT_EQ(p.held, "1");
  EXPECT_THAT(p.modes, ::testing::ElementsAre("Direct", "Binning"));
  EXPECT_THAT(p.reasons, ::testing::ElementsAre("Low Vert or Bin Count", "Heuristics"));
  EXPECT_THAT(p.bins, ::testing::ElementsAre("4"));
  // Drawn: one rectangle per bin, none loading, all storing.
  EXPECT_EQ(Count(dom, "class=\"bin\" data-load=\"0\" data-store=\"1\""), 4u);

  // The page's controls: next, the number field, a click on the third
  // point of the per-frame chart; and a frame named in the address.
  const std::string steps =
      "  document.getElementById('frame-next').click();\n"
      "  seen.push(view.getAttribute('data-frame') + ':' + document.querySelectorAll('.pane .pass.binned').length);\n"
      "  const field = document.getElementById('frame-number');\n"
      "  field.value = '5'; field.dispatchEvent(new Event('change'));\n"
      "  seen.push(view.getAttribute('data-frame'));\n"
      "  const chart = Chart.getChart('frames');\n"
      "  const point = chart.getDatasetMeta(0).data[2];\n"
      "  const box = chart.canvas.getBoundingClientRect();\n"
      "  chart.canvas.dispatchEvent(new MouseEvent('click', { clientX: box.left + point.x, clientY: box.top + point.y,"
      " bubbles: true }));\n"
      "  seen.push(view.getAttribute('data-frame'));\n"
      "  field.value = '9'; field.dispatchEvent(new Event('change'));\n"
      "  seen.push(view.getAttribute('data-frame') + ':' + document.querySelector('.pane').getAttribute('data-held'));\n";
  dir.WriteFile("steps.html", WithSteps(lum_test::ReadAll(page), steps));
  dom = Chromium(dir.path(), "--dump-dom", dir.path() + "/steps.html");
  EXPECT_EQ(dom.find("data-script-errors=\""), std::string::npos) << dom.substr(dom.find("data-script-errors"), 300);
  // Frame 2 has no binned pass; frame 9 is past the log's end.
  EXPECT_THAT(dom, ::testing::HasSubstr("data-steps=\"2:0 5 3 9:0\"")) << dom.substr(dom.find("<body"), 300);

  dom = Chromium(dir.path(), "--dump-dom", page + "#frame=2");
  EXPECT_THAT(dom, ::testing::HasSubstr("data-frame=\"2\""));
  p = PaneOf(dom, 0);
  EXPECT_THAT(p.modes, ::testing::ElementsAre("Direct", "Direct"));
  EXPECT_TRUE(p.bins.empty());
}

// A frame the page does not hold is said to be so, its counts still in the
// charts.
TEST(LumBinlogFrameView, AFrameNotHeld) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  PassLog log;
  for (uint32_t n = 1; n <= 300; ++n) Frame(log, n, true);
  dir.WriteFile("log.bin", log.bytes());
  ASSERT_EQ(lum_test::RunTool(dir.path(), {"report", "-o", "report.html", "log.bin"}).status, 0);
  // Of 300 like frames: the first and last, and a sample of every 8th
  // (the sample's 64 frames at most): 151 is none of them.
  const std::string dom = Chromium(dir.path(), "--dump-dom", dir.path() + "/report.html#frame=151");
  EXPECT_THAT(dom, ::testing::HasSubstr("data-frame=\"151\""));
  EXPECT_EQ(PaneOf(dom, 0).held, "0") << dom.substr(dom.find("frame-held"), 3000);
  EXPECT_THAT(dom, ::testing::HasSubstr("Frame 151 is not held on this page")) << dom.substr(dom.find("frame-held"), 3000);
  // Its counts are in the charts: two per frame, four histograms.
  EXPECT_THAT(dom, ::testing::HasSubstr("data-charts-ready=\"6\""));
}

// Two logs: the same frame of both side by side, the bins that differ marked.
TEST(LumBinlogFrameView, TwoLogsSideBySide) {
  LUM_NEED_CHROMIUM();
  lum_test::ScratchDir dir;
  PassLog a, b;
  for (uint32_t n = 1; n <= 3; ++n) {
    Frame(a, n, true, 2);
    Frame(b, n, true, n == 1 ? 4 : 2);
  }
  dir.WriteFile("a.bin", a.bytes());
  dir.WriteFile("b.bin", b.bytes());
  ASSERT_EQ(lum_test::RunTool(dir.path(), {"report", "-o", "two.html", "a.bin", "b.bin"}).status, 0);
  for (const char* frame : {"1", "2"}) {
    const std::string dom = Chromium(dir.path(), "--dump-dom", dir.path() + "/two.html#frame=" + frame);
    EXPECT_EQ(dom.find("data-script-errors=\""), std::string::npos);
    const Pane pa = PaneOf(dom, 0), pb = PaneOf(dom, 1);
    EXPECT_EQ(pa.held, "1");
    EXPECT_EQ(pb.held, "1");
    EXPECT_THAT(pa.bins, ::testing::ElementsAre("4"));
    EXPECT_THAT(pb.bins, ::testing::ElementsAre(std::string(frame) == "1" ? "8" : "4"));
    // Frame 1 differs in the window pass's bins, in both panes; frame 2 not.
    EXPECT_EQ(Count(dom, "<tr class=\"differs\" data-fact=\"bins\""), std::string(frame) == "1" ? 2u : 0u) << frame;
  }
}

}  // namespace
