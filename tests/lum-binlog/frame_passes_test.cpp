// The frame model (tools/lum-binlog/frame_passes.h) on logs written in the
// host driver's order: each pass with what its records say, in the frame
// stats numbers it in, and the bytes of one bin by the README's rule (bin
// width x height x samples x the bytes per pixel of every surface).
#include "tools/lum-binlog/frame_passes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/lum-binlog/pass_log.h"
#include "tools/lum-binlog/output.h"

namespace {

using lum_test::GridBins;
using lum_test::PassLog;
using lum_test::PassSpec;
using lumlog::FramePassCollector;
using lumlog::FramePasses;

// The frames `choose` keeps, read as a subcommand reads them: the summary
// first, then the collector. Lazy (Prepare): the collector keeps the
// records' bytes and decodes those of the frames it keeps; eager: it reads
// the values the reader hands out. Both give the same frames.
bool lazy = false;

std::vector<FramePasses> Frames(const std::string& bytes, const lumlog::FrameFilter& choose,
                                FramePasses* open = nullptr) {
  lumlog::Reader reader(bytes.data(), bytes.size());
  if (lazy) reader.ReadValuesOf(lumlog::Summary::ReadsValuesOf);
  else
    reader.ReadValuesOf([](const lumlog::KindDef& k) {
      return lumlog::Summary::ReadsValuesOf(k) || FramePassCollector::ReadsValuesOf(k);
    });
  lumlog::Summary summary;
  FramePassCollector frames(summary);
  if (lazy) frames.Prepare(reader);
  frames.KeepIf(choose);
  lumlog::Item item;
  while (reader.Next(&item)) {
    summary.Add(item);
    frames.Take(item);
  }
  EXPECT_FALSE(reader.failed());
  if (open) *open = frames.open();
  return frames.kept();
}

class FramePasses_ : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { lazy = GetParam(); }
};

// An FBO of 1024x1024 RGBA8 (4 bytes a pixel) with five draws: with the
// default budget of 1 MiB the README's rule halves 1024x1024 (4 MiB) to
// 512x1024, then 512x512 (1 MiB, fits): a 2x2 grid, binned. The window
// pass after it: one draw, direct, one bin of the whole 300x200.
PassSpec FboPass() {
  PassSpec p;
  p.id = 7;
  p.fbo = 0x5000;
  p.fboName = 3;
  p.clears = 1, p.draws = 5, p.vertices = 15, p.instances = 5;
  p.surfaces = {{"color", 0x7100, 0x8058, 4096, 4}, {"depth", 0x7200, 0x81a6, 4096, 4}};
  p.width = p.height = 1024;
  p.mode = "Binning", p.reason = "Heuristics";
  p.binWidth = p.binHeight = 512, p.binsX = p.binsY = 2;
  p.loadMask = 2, p.storeMask = 3;  // depth not cleared whole: loaded
  p.bins = GridBins(1024, 1024, 512, 512, 2, 3);
  p.end = "FboSwitch", p.flush = "FboChanged";
  return p;
}

PassSpec WindowPass() {
  PassSpec p;
  p.id = 8;
  p.draws = 1, p.vertices = 3, p.instances = 1;
  p.surfaces = {{"color", 0x9100, 0x8058, 1200, 4}};
  p.width = 300, p.height = 200;
  p.binWidth = 300, p.binHeight = 200;
  p.loadMask = 1, p.storeMask = 1;
  p.bins = GridBins(300, 200, 300, 200, 1, 1);
  p.end = "FlushComplete", p.flush = "Swap";
  return p;
}

TEST_P(FramePasses_, PassesOfAFrameInOrderWithTheirBinsAndEnds) {
  PassLog log;
  log.Gmem(1u << 20);
  log.Pass(FboPass()).Pass(WindowPass()).Swap(1);
  // Frame 2: a multisampled window pass (4 samples), resolved, then a
  // flush with no pass open.
  PassSpec msaa = WindowPass();
  msaa.id = 9, msaa.samples = 4, msaa.flush = "API";
  log.Pass(msaa).Resolve(0xa000, 0x9100).Flush("GlFinish").Swap(2);
  const std::vector<FramePasses> frames = Frames(log.bytes(), [](const FramePasses&) { return true; });
  ASSERT_EQ(frames.size(), 2u);

  const FramePasses& one = frames[0];
  EXPECT_EQ(one.number, 1u);
  EXPECT_EQ(one.index, 0u);
  EXPECT_TRUE(one.hasGmem);
  EXPECT_EQ(one.gmemBytes, 1u << 20);
  ASSERT_EQ(one.passes.size(), 2u);
  EXPECT_EQ(one.passCount, 2u);
  const lumlog::RenderPass& fbo = one.passes[0];
  EXPECT_EQ(fbo.bucket, 7u);
  EXPECT_FALSE(fbo.window);
  EXPECT_EQ(fbo.object, 0x5000u);
  EXPECT_EQ(fbo.name, 3u);
  ASSERT_EQ(fbo.attachments.size(), 2u);
  EXPECT_EQ(fbo.attachments[1].type, "depth");
  EXPECT_EQ(fbo.attachments[1].object, 0x7200u);
  EXPECT_EQ(fbo.attachments[1].format, 0x81a6u);
  EXPECT_EQ(fbo.attachments[1].bpp, 4u);
  EXPECT_EQ(fbo.attachments[1].pitch, 4096u);
  EXPECT_EQ(fbo.width, 1024u);
  EXPECT_EQ(fbo.samples, 1u);
  EXPECT_EQ(fbo.draws, 5u);
  EXPECT_EQ(fbo.clears, 1u);
  EXPECT_EQ(fbo.vertices, 15u);
  EXPECT_EQ(fbo.instances, 5u);
  EXPECT_EQ(fbo.mode, "Binning");
  EXPECT_EQ(fbo.reason, "Heuristics");
  EXPECT_EQ(fbo.binsX, 2u);
  EXPECT_EQ(fbo.binsY, 2u);
  EXPECT_EQ(fbo.groups, 2u);
  EXPECT_EQ(fbo.binCount, 4u);
  ASSERT_EQ(fbo.bins.size(), 4u);
  EXPECT_EQ(fbo.bins[3].group, 1u);
  EXPECT_EQ(fbo.bins[3].x, 1u);
  EXPECT_EQ(fbo.bins[3].top, 512u);
  EXPECT_EQ(fbo.bins[3].right, 1024u);
  EXPECT_EQ(fbo.bins[3].load, 2u);
  // 512 x 512 x (4 + 4) bytes, one sample: 2 MiB.
  EXPECT_EQ(fbo.binBytes, 512u * 512u * 8u);
  EXPECT_EQ(fbo.end, "FboSwitch");
  EXPECT_EQ(fbo.flush, "FboChanged");
  const lumlog::RenderPass& window = one.passes[1];
  EXPECT_TRUE(window.window);
  EXPECT_EQ(window.mode, "Direct");
  EXPECT_EQ(window.reason, "Low Vert or Bin Count");
  EXPECT_EQ(window.bins.size(), 1u);
  EXPECT_EQ(window.binBytes, 300u * 200u * 4u);
  EXPECT_EQ(window.flush, "Swap");
  EXPECT_TRUE(one.events.empty());

  const FramePasses& two = frames[1];
  EXPECT_EQ(two.number, 2u);
  ASSERT_EQ(two.passes.size(), 1u);
  EXPECT_EQ(two.passes[0].samples, 4u);
  EXPECT_EQ(two.passes[0].binBytes, 300u * 200u * 4u * 4u);
  EXPECT_EQ(two.passes[0].flush, "API");
  ASSERT_EQ(two.events.size(), 2u);
  EXPECT_EQ(two.events[0].kind, lumlog::FrameEvent::kResolve);
  EXPECT_EQ(two.events[0].source, 0xa000u);
  EXPECT_EQ(two.events[0].sourceType, "GLRenderbuffer");
  EXPECT_EQ(two.events[0].destinationType, "EGLSurfaceWindow");
  EXPECT_EQ(two.events[0].pass, -1);  // after the pass ended
  EXPECT_EQ(two.events[0].after, 1u);
  EXPECT_EQ(two.events[1].kind, lumlog::FrameEvent::kFlush);
  EXPECT_EQ(two.events[1].reason, "GlFinish");
}

// Frames are those stats counts: a "Swap" and an "EndFrame" of the same
// number are one frame, a frame without passes is one too; a predicate or a
// list of numbers picks the frames kept; passes after the last frame are in
// none.
TEST_P(FramePasses_, KeepsTheChosenFramesNumberedAsStatsNumbersThem) {
  PassLog log;
  log.Pass(WindowPass()).Swap(10);
  log.Draw().Flush("Swap").Swap(11);  // no pass
  PassSpec two = FboPass();
  log.Pass(two).Pass(WindowPass()).Swap(12);
  log.Pass(WindowPass());  // after the last frame
  FramePasses open;
  std::vector<FramePasses> all = Frames(log.bytes(), [](const FramePasses&) { return true; }, &open);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].number, 10u);
  EXPECT_EQ(all[1].number, 11u);
  EXPECT_EQ(all[1].index, 1u);
  EXPECT_TRUE(all[1].passes.empty());
  EXPECT_EQ(all[2].passes.size(), 2u);
  EXPECT_EQ(open.passes.size(), 1u);

  std::vector<FramePasses> binned =
      Frames(log.bytes(), [](const FramePasses& f) { return !f.passes.empty() && f.passes[0].mode == "Binning"; });
  ASSERT_EQ(binned.size(), 1u);
  EXPECT_EQ(binned[0].number, 12u);

  // By number, and by a predicate of the number and index: only those
  // frames are decoded (lazy).
  const std::string bytes = log.bytes();
  for (int by = 0; by < 2; ++by) {
    lumlog::Reader reader(bytes.data(), bytes.size());
    reader.ReadValuesOf(lumlog::Summary::ReadsValuesOf);
    lumlog::Summary summary;
    FramePassCollector chosen(summary);
    if (lazy) chosen.Prepare(reader);
    if (by == 0) chosen.KeepNumbers({10, 12});
    else chosen.KeepWhen([](uint64_t number, uint64_t index) { return number == 10 || index == 2; });
    lumlog::Item item;
    while (reader.Next(&item)) summary.Add(item), chosen.Take(item);
    ASSERT_EQ(chosen.kept().size(), 2u);
    EXPECT_EQ(chosen.kept()[0].number, 10u);
    EXPECT_EQ(chosen.kept()[1].number, 12u);
    if (lazy) EXPECT_EQ(chosen.kept()[1].passes.size(), 2u);
  }
}

// A pass's records after its frame closed are left out: the next frame
// has no pass made of them.
TEST_P(FramePasses_, RecordsOfAPassAfterItsFrameAreLeftOut) {
  PassLog log;
  PassSpec open = WindowPass();
  open.id = 5, open.end = "", open.flush = "";
  log.Pass(open).Swap(1);
  log.End(5, 0, 0, "FlushComplete").Flush("API");
  PassSpec next = WindowPass();
  next.id = 6;
  log.Pass(next).Swap(2);
  const std::vector<FramePasses> frames = Frames(log.bytes(), [](const FramePasses&) { return true; });
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].passes.size(), 1u);
  EXPECT_EQ(frames[0].passes[0].end, "");
  ASSERT_EQ(frames[1].passes.size(), 1u);
  EXPECT_EQ(frames[1].passes[0].bucket, 6u);
  EXPECT_EQ(frames[1].passes[0].flush, "Swap");
  ASSERT_EQ(frames[1].events.size(), 1u);
  EXPECT_EQ(frames[1].events[0].reason, "API");
}

// The JSON object: valid, with the documented keys, the framebuffer's
// object in hex, texts escaped, absent values null.
TEST_P(FramePasses_, JsonOfAFrame) {
  PassLog log;
  log.Gmem(1u << 20);
  PassSpec fbo = FboPass();
  fbo.surfaces[0].type = "co\"lor\n";
  log.Pass(fbo).Pass(WindowPass()).Swap(1);
  const std::vector<FramePasses> frames = Frames(log.bytes(), [](const FramePasses&) { return true; });
  ASSERT_EQ(frames.size(), 1u);
  lumlog::Output out(nullptr);
  lumlog::WriteFrameJson(out, frames[0]);
  const nlohmann::json j = nlohmann::json::parse(std::string(out.buf().data(), out.buf().size()));
  EXPECT_EQ(j["frame"], 1);
  EXPECT_EQ(j["gmemBytes"], 1 << 20);
  ASSERT_EQ(j["passes"].size(), 2u);
  const nlohmann::json& p = j["passes"][0];
  EXPECT_EQ(p["framebuffer"]["window"], false);
  EXPECT_EQ(p["framebuffer"]["name"], 3);
  EXPECT_EQ(p["framebuffer"]["object"], "0x5000");
  EXPECT_EQ(p["attachments"][0]["type"], "co\"lor\n");
  EXPECT_EQ(p["mode"], "Binning");
  EXPECT_EQ(p["binBytes"], 512 * 512 * 8);
  EXPECT_EQ(p["bins"].size(), 4u);
  EXPECT_EQ(p["bins"][2]["scissor"], nlohmann::json({512, 0, 1024, 512}));
  EXPECT_EQ(p["end"], "FboSwitch");
  EXPECT_EQ(p["flush"], "FboChanged");
  EXPECT_EQ(j["passes"][1]["framebuffer"]["window"], true);
  EXPECT_TRUE(j["events"].empty());
}

INSTANTIATE_TEST_SUITE_P(FramePasses, FramePasses_, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lazy" : "Eager"; });

}  // namespace
