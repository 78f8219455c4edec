// The demo (samples/gles_demo.cpp, what `./run demo` runs) as its log shows
// it: the first frame's passes in order, each with its mode, reason, bins,
// masks and end, as the README's rules decide them for the scene the demo
// draws (host-driver/README.md, "Render passes and binning"; the default
// budget of 1 MiB and threshold of 4 draws).
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/demo_run.h"
#include "tests/host_driver/host_stage.h"

namespace lum_host_test {
namespace {

// Frame 1: the records up to the first "EndFrame".
std::vector<nlohmann::json> FirstFrame(const std::vector<nlohmann::json>& records) {
  std::vector<nlohmann::json> frame;
  for (const nlohmann::json& record : records) {
    frame.push_back(record);
    if (record["kind"] == "EndFrame") break;
  }
  return frame;
}

// Each pass in one line, in the log's order: its framebuffer (the window, or
// an object), the copies and resolves in it, the counts and samples it ended
// with, its end reason and the flush that follows.
std::vector<std::string> Passes(const std::vector<nlohmann::json>& records) {
  std::vector<std::string> passes;
  std::string line;
  for (const nlohmann::json& record : records) {
    const std::string kind = record["kind"];
    const nlohmann::json& f = record["fields"];
    if (kind == "BucketStart") {
      line = f["FBO Name"] == 0 ? "window" : "object";
    } else if (kind == "BucketRendering") {
      line += " clears " + Int(f["Clear"]) + " draws " + Int(f["Draws"]) + " copies " + Int(f["Copy"]);
    } else if (kind == "BinningConfig") {
      line += " samples " + Int(f["Surface Samples"]);
    } else if (kind == "Msaa Resolve" || kind == "Copy") {
      line += " [" + kind + " " + std::string(f["Graphics Memory Type"]) + " to " +
              std::string(f["Graphics Memory Type#2"]) + "]";
    } else if (kind == "BucketEnd") {
      line += " end " + std::string(f["Bucket End Reason"]);
    } else if (kind == "Flush" && !line.empty()) {
      passes.push_back(line + " flush " + std::string(f["Flush Reason"]));
      line.clear();
    }
  }
  return passes;
}

TEST(Demo, TheFirstFrameHasADirectSceneAResolveAndABinnedWindow) {
  HostStage stage("debug.lum.binlog=1\n");
  std::string output;
  ASSERT_TRUE(RunDemo("demo.png", &output)) << output;
  struct stat png {};
  EXPECT_TRUE(stat("demo.png", &png) == 0 && png.st_size > 0) << "no PNG of the last frame";
  unlink("demo.png");
  const size_t fallback = output.find("no multisampled pass");
  if (fallback != std::string::npos) GTEST_SKIP() << output.substr(0, output.find('\n', fallback));
  EXPECT_NE(output.find("2 frames of 1280x720"), std::string::npos) << output;

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<nlohmann::json> frame = FirstFrame(DecodedRecords("data/misc/gpu/" + logs[0]));
  ASSERT_FALSE(frame.empty());
  ASSERT_EQ(frame.back()["kind"], "EndFrame");

  // The scene, the multisampled picture, the window: the first two end as
  // the next is bound; the resolve counts in the window's pass, which the
  // swap ends.
  EXPECT_EQ(Passes(frame),
            (std::vector<std::string>{
                "object clears 1 draws 3 copies 0 samples 1 end FboSwitch flush FboChanged",
                "object clears 1 draws 2 copies 0 samples 4 end FboSwitch flush FboChanged",
                "window [Msaa Resolve GLRenderbuffer to EGLSurfacePbuffer] clears 1 draws 4 copies 1 samples 1 end "
                "FlushComplete flush Swap"}));

  const std::vector<BucketView> buckets = Buckets(frame);
  ASSERT_EQ(buckets.size(), 3u);
  // The scene: an RGBA texture (4 bytes) and 16-bit depth (2 bytes), 256x256:
  // 256*256*6 = 393216 fits in 1 MiB, one bin: direct for the bin count (and
  // its 3 draws). Both cleared whole before the first draw: nothing loads;
  // both are an object's: both stored.
  EXPECT_EQ(buckets[0].summary,
            "Direct/Low Vert or Bin Count 256x256 bins 256x256 grid 1x1 groups 1 load 0 store 3 draws 3 instances 3 "
            "vertices 9 surfaces 2");
  // The multisampled object: 4 samples of RGBA8, 16 bytes a pixel, 1280x720
  // is 14 MiB; its 2 draws are fewer than 4: direct, one bin of the whole
  // pass at its own size.
  EXPECT_EQ(buckets[1].summary,
            "Direct/Low Vert or Bin Count 1280x720 bins 1280x720 grid 1x1 groups 1 load 0 store 1 draws 2 instances 2 "
            "vertices 8 surfaces 1");
  // The window, RGBA8 without depth: 1280x720*4 > 1 MiB; the width halved:
  // 640x720*4 > 1 MiB; the height, now the longer side, halved and rounded
  // up: 640x368*4 = 942080 fits. 1280/640 = 2 columns, 720/368 up = 2 rows,
  // the last cut at 720; a bin group per row. 4 draws: binned. Its colour
  // was cleared whole before its first draw (the resolve is no draw):
  // nothing loads; the window's colour is stored.
  EXPECT_EQ(buckets[2].summary,
            "Binning/Heuristics 1280x720 bins 640x368 grid 2x2 groups 2 load 0 store 1 draws 4 instances 4 vertices "
            "16 surfaces 1");
  EXPECT_EQ(buckets[2].bins,
            (std::vector<std::string>{"group 0 at 0,0 0,0,368,640 load 0 store 1",
                                      "group 0 at 1,0 0,640,368,1280 load 0 store 1",
                                      "group 1 at 0,1 368,0,720,640 load 0 store 1",
                                      "group 1 at 1,1 368,640,720,1280 load 0 store 1"}));
}

}  // namespace
}  // namespace lum_host_test
