// Context records at the edges of their lives: a context destroyed while
// current, contexts and surfaces destroyed on other threads while one
// draws, threads released in any order. No record is used after it is
// freed (the sanitizer flavours), and every log ends whole: the reader
// decodes it without error and its last pass has its end.
#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"

namespace lum_host_test {
namespace {

using Lifecycle = HostGles;

struct LogSummary {
  unsigned draws = 0;               // draw records
  unsigned passDraws = 0;           // summed over the passes' rendering counts
  unsigned starts = 0, ends = 0;    // BucketStart and BucketEnd
  std::vector<std::string> endReasons;
};

LogSummary Summarise(const std::vector<nlohmann::json>& records) {
  LogSummary s;
  for (const nlohmann::json& record : records) {
    const std::string kind = record["kind"];
    if (kind == "DrawArrays") ++s.draws;
    if (kind == "BucketStart") ++s.starts;
    if (kind == "BucketRendering") s.passDraws += int(record["fields"]["Draws"]);
    if (kind == "BucketEnd") {
      ++s.ends;
      s.endReasons.push_back(record["fields"]["Bucket End Reason"]);
    }
  }
  return s;
}

// Every log of the stage, decoded (the reader must accept each whole).
std::vector<LogSummary> AllLogs() {
  std::vector<LogSummary> logs;
  for (const std::string& name : BinaryLogs()) logs.push_back(Summarise(DecodedRecords("data/misc/gpu/" + name)));
  return logs;
}

// glmark2-es2 does this at start-up: its context destroyed while current,
// then another made current. The first context's record lives on until it
// is no longer current, its pass ends there ("Reset"), and only then is the
// record freed.
TEST_F(Lifecycle, DestroyingTheCurrentContextThenMakingAnotherCurrent) {
  Context first;
  ASSERT_TRUE(first.Begin());
  const EGLContext second = eglCreateContext(first.display, first.config, EGL_NO_CONTEXT, kContextAttribs);
  ASSERT_NE(second, EGL_NO_CONTEXT);
  through_.glClear(GL_COLOR_BUFFER_BIT);
  through_.glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_TRUE(eglDestroyContext(first.display, first.context));
  through_.glDrawArrays(GL_POINTS, 0, 1);  // still current: still recorded
  ASSERT_TRUE(eglMakeCurrent(first.display, first.surface, first.surface, second));
  through_.glDrawArrays(GL_POINTS, 0, 1);
  // And the second the same way, released by the thread's release.
  ASSERT_TRUE(eglDestroyContext(first.display, second));
  through_.glDrawArrays(GL_POINTS, 0, 1);
  ASSERT_TRUE(eglMakeCurrent(first.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  eglDestroySurface(first.display, first.surface);

  std::vector<LogSummary> logs = AllLogs();
  ASSERT_EQ(logs.size(), 2u);
  std::sort(logs.begin(), logs.end(), [](const LogSummary& a, const LogSummary& b) { return a.draws > b.draws; });
  EXPECT_EQ(logs[0].draws, 2u);
  EXPECT_EQ(logs[0].passDraws, 2u);
  EXPECT_EQ(logs[0].endReasons, std::vector<std::string>{"Reset"});
  EXPECT_EQ(logs[1].draws, 2u);
  EXPECT_EQ(logs[1].passDraws, 2u);
  EXPECT_EQ(logs[1].endReasons, std::vector<std::string>{"Reset"});
}

// One thread draws frames in its context while another makes and destroys
// contexts and surfaces of the same display, and at last destroys the
// drawing thread's context and surface under it. The threads release in
// the order of the case: the last one out ends every record.
class LifecycleThreads : public HostGles, public ::testing::WithParamInterface<bool> {};

TEST_P(LifecycleThreads, OtherThreadsDestroyContextsAndSurfacesWhileOneDraws) {
  const bool drawerLeavesFirst = GetParam();
  constexpr int kChurn = 6;
  constexpr int kFramesAfter = 5;
  std::atomic<bool> drawing{false}, destroyed{false}, drawerDone{false}, destroyerDone{false};
  std::atomic<int> frames{0};
  Context drawer;
  std::string failure;

  std::thread draw([&] {
    if (!drawer.Begin()) {
      failure = "set-up failed";
      drawing = true;
      destroyed = true;
      drawerDone = true;
      return;
    }
    drawing = true;
    int after = 0;
    while (after < kFramesAfter) {
      if (destroyed.load()) ++after;
      through_.glClear(GL_COLOR_BUFFER_BIT);
      through_.glDrawArrays(GL_POINTS, 0, 1);
      through_.glFlush();
      ++frames;
    }
    if (!drawerLeavesFirst) {
      while (!destroyerDone.load()) std::this_thread::yield();
    }
    eglMakeCurrent(drawer.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
    drawerDone = true;
  });
  std::thread destroy([&] {
    while (!drawing.load()) std::this_thread::yield();
    if (drawer.context != EGL_NO_CONTEXT) {
      for (int i = 0; i < kChurn; ++i) {
        const EGLContext context = eglCreateContext(drawer.display, drawer.config, EGL_NO_CONTEXT, kContextAttribs);
        const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        const EGLSurface surface = eglCreatePbufferSurface(drawer.display, drawer.config, size);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(drawer.display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(drawer.display, context);
      }
      // The drawing thread's own, current there.
      eglDestroySurface(drawer.display, drawer.surface);
      eglDestroyContext(drawer.display, drawer.context);
    }
    destroyed = true;
    if (drawerLeavesFirst) {
      while (!drawerDone.load()) std::this_thread::yield();
    }
    eglReleaseThread();
    destroyerDone = true;
  });
  draw.join();
  destroy.join();
  ASSERT_EQ(failure, "");

  // A log is named by its context record's address, which a later context
  // may get again once the earlier record is freed: the short-lived
  // contexts may share names, the drawing one (alive throughout) does not.
  const std::vector<LogSummary> logs = AllLogs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_LE(logs.size(), 1u + kChurn);
  unsigned drawn = 0, drawingLogs = 0;
  for (const LogSummary& log : logs) {
    EXPECT_EQ(log.starts, log.ends) << "a pass without its end";
    EXPECT_EQ(log.passDraws, log.draws);
    drawn += log.draws;
    if (log.draws != 0) ++drawingLogs;
  }
  EXPECT_EQ(drawingLogs, 1u);
  EXPECT_EQ(drawn, static_cast<unsigned>(frames.load()));
}

INSTANTIATE_TEST_SUITE_P(ReleaseOrder, LifecycleThreads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DrawerLeavesFirst" : "DestroyerLeavesFirst");
                         });

}  // namespace
}  // namespace lum_host_test
