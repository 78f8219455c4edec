// Render passes as the log records them: each end of a pass with its
// reason, and the binning of real frames (bins, groups, masks, counts) as
// the README's rules give them (host-driver/README.md, "Render passes and
// binning").
#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"

// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace lum_host_test {
namespace {

// The log's pass events in order: "Start", "End <reason> <draws>" (the
// draws the pass counted) and "Flush <reason>".
std::vector<std::string> PassEvents(const std::vector<nlohmann::json>& records) {
  std::vector<std::string> events;
  std::string draws;
  for (const nlohmann::json& record : records) {
    const std::string kind = record["kind"];
    const nlohmann::json& f = record["fields"];
    if (kind == "BucketStart") events.push_back("Start");
    if (kind == "BucketRendering") draws = Int(f["Draws"]);
    if (kind == "BucketEnd") events.push_back("End " + std::string(f["Bucket End Reason"]) + " " + draws);
    if (kind == "Flush") events.push_back("Flush " + std::string(f["Flush Reason"]));
  }
  return events;
}

// The bin groups of the log, in order: "id: columns x rows at column,row".
std::vector<std::string> BinGroups(const std::vector<nlohmann::json>& records) {
  std::vector<std::string> groups;
  for (const nlohmann::json& record : records) {
    if (record["kind"] != "FormBinGroup") continue;
    const nlohmann::json& f = record["fields"];
    groups.push_back(Int(f["Group ID"]) + ": " + Int(f["Num X Bins"]) + "x" + Int(f["Num Y Bins"]) + " at " +
                     Int(f["X Bin Offset"]) + "," + Int(f["Y Bin Offset"]));
  }
  return groups;
}

std::vector<nlohmann::json> TheLog() {
  const std::vector<std::string> logs = BinaryLogs();
  EXPECT_EQ(logs.size(), 1u);
  return logs.empty() ? std::vector<nlohmann::json>{} : DecodedRecords("data/misc/gpu/" + logs[0]);
}

// --- Each end of a pass --------------------------------------------------------

// What a boundary case has at hand: the driver's functions, the context on
// its pbuffer, two framebuffer objects with a colour texture each, a
// texture to attach, and a second pbuffer of the same config.
struct Scene {
  const Gl& gl;
  Context& context;
  GLuint fbo[2];
  GLuint spareTexture;
  EGLSurface otherSurface;
};

struct BoundaryCase {
  const char* name;
  bool onFbo;  // the pass is on fbo[0], else on the pbuffer
  void (*boundary)(Scene&);
  // After the boundary one more draw, then the context is released.
  std::vector<std::string> events;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

const BoundaryCase kBoundaries[] = {
    {"Flush", false, [](Scene& s) { s.gl.glFlush(); },
     {"Start", "End FlushComplete 1", "Flush API", "Start", "End Reset 1"}},
    {"Finish", false, [](Scene& s) { s.gl.glFinish(); },
     {"Start", "End FlushComplete 1", "Flush GlFinish", "Start", "End Reset 1"}},
    {"Swap", false, [](Scene& s) { eglSwapBuffers(s.context.display, s.context.surface); },
     {"Start", "End FlushComplete 1", "Flush Swap", "Start", "End Reset 1"}},
    {"DrawFramebufferChange", false, [](Scene& s) { s.gl.glBindFramebuffer(GL_FRAMEBUFFER, s.fbo[0]); },
     {"Start", "End FboSwitch 1", "Flush FboChanged", "Start", "End Reset 1"}},
    {"DrawFramebufferBackToTheSurface", true, [](Scene& s) { s.gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); },
     {"Start", "End FboSwitch 1", "Flush FboChanged", "Start", "End Reset 1"}},
    {"DeletingTheDrawFramebuffer", true, [](Scene& s) { s.gl.glDeleteFramebuffers(1, &s.fbo[0]); },
     {"Start", "End FboSwitch 1", "Flush FboChanged", "Start", "End Reset 1"}},
    {"ReadFramebufferChangeIsNoEnd", true, [](Scene& s) { s.gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo[1]); },
     {"Start", "End Reset 2"}},
    {"SameDrawFramebufferBoundAgainIsNoEnd", true,
     [](Scene& s) { s.gl.glBindFramebuffer(GL_FRAMEBUFFER, s.fbo[0]); }, {"Start", "End Reset 2"}},
    {"AttachmentChangeOfTheDrawnFramebuffer", true,
     [](Scene& s) {
       s.gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.spareTexture, 0);
     },
     {"Start", "End FramebufferAttach 1", "Start", "End Reset 1"}},
    {"AttachmentChangeOfAnotherFramebufferIsNoEnd", true,
     [](Scene& s) {
       s.gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo[1]);
       s.gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.spareTexture, 0);
     },
     {"Start", "End Reset 2"}},
    {"MakeCurrentWithAPassOpen", false,
     [](Scene& s) { eglMakeCurrent(s.context.display, s.otherSurface, s.otherSurface, s.context.context); },
     {"Start", "End Reset 1", "Start", "End Reset 1"}},
    // Destroyed while current, it stays current: the pass goes on, and ends
    // when the context is released.
    {"DestroyOfTheCurrentContext", false, [](Scene& s) { eglDestroyContext(s.context.display, s.context.context); },
     {"Start", "End Reset 2"}},
};

class PassBoundary : public HostGles, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(PassBoundary, EndsThePassWithItsReason) {
  const BoundaryCase& c = GetParam();
  Context context;
  ASSERT_TRUE(context.Begin());
  const Gl& gl = through_;
  Scene scene{gl, context, {0, 0}, 0, EGL_NO_SURFACE};
  GLuint textures[3];
  gl.glGenTextures(3, textures);
  gl.glGenFramebuffers(2, scene.fbo);
  for (int i = 0; i < 3; ++i) {
    gl.glBindTexture(GL_TEXTURE_2D, textures[i]);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
  }
  for (int i = 0; i < 2; ++i) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo[i]);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  scene.spareTexture = textures[2];
  const EGLint size[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
  scene.otherSurface = eglCreatePbufferSurface(context.display, context.config, size);
  ASSERT_NE(scene.otherSurface, EGL_NO_SURFACE);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, c.onFbo ? scene.fbo[0] : 0);
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDrawArrays(GL_POINTS, 0, 1);
  c.boundary(scene);
  gl.glDrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.End();
  eglDestroySurface(context.display, scene.otherSurface);

  EXPECT_EQ(PassEvents(TheLog()), c.events);
}

INSTANTIATE_TEST_SUITE_P(Ends, PassBoundary, ::testing::ValuesIn(kBoundaries),
                         [](const ::testing::TestParamInfo<BoundaryCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The binning of real frames --------------------------------------------------

using Binning = HostGles;

// A 1000x600 object of an RGBA8 texture and a depth-stencil renderbuffer
// (8 bytes a pixel, one surface for both slots) beside the 100x60 pbuffer
// with its own depth-stencil buffer. By the README's rules, in 1 MiB:
// 1008x608*8 > 1 MiB, width 512: 512x608*8 > 1 MiB, height 304: 512x304*8 >
// 1 MiB, width 256: 256x304*8 = 622592 fits; 1000/256 up = 4 columns,
// 600/304 up = 2 rows, a group per row. The pbuffer: 112x64*8 fits in one
// bin, direct.
TEST_F(Binning, NonSquareFramesHaveTheirBinsMasksAndCounts) {
  Context context;
  ASSERT_TRUE(context.Begin(kConfigAttribs, 100, 60));
  const Gl& gl = through_;
  GLuint program = Program(gl);
  gl.glUseProgram(program);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gl.glEnableVertexAttribArray(0);
  GLuint texture, renderbuffer, fbo;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1000, 600);
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1000, 600);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  gl.glViewport(0, 0, 1000, 600);
  const GLushort indices[] = {0, 1, 2};
  auto fourDraws = [&] {
    // 3 + 3 + 3*4 + 3*2 = 24 vertices in 1 + 1 + 4 + 2 = 8 instances.
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
    gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 4);
    gl.glDrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices, 2);
  };
  const GLbitfield all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  // 1: everything cleared whole before the first draw: nothing loads.
  gl.glClear(all);
  fourDraws();
  gl.glFlush();
  // 2: a draw, then a whole clear: what the pass drew on loads all the same.
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glClear(all);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glFlush();
  // 3: colour and depth cleared whole, the stencil not: the depth-stencil
  // buffer loads.
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  fourDraws();
  gl.glFlush();
  // 4: all cleared in a scissor box: all load.
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(10, 10, 500, 500);
  gl.glClear(all);
  gl.glDisable(GL_SCISSOR_TEST);
  fourDraws();
  // 5: the pbuffer, cleared whole; its depth-stencil is not stored.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, 100, 60);
  gl.glClear(all);
  fourDraws();
  eglSwapBuffers(context.display, context.surface);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteFramebuffers(1, &fbo);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
  gl.glDeleteTextures(1, &texture);
  gl.glDeleteProgram(program);
  context.End();

  const std::vector<nlohmann::json> records = TheLog();
  const std::vector<BucketView> buckets = Buckets(records);
  ASSERT_EQ(buckets.size(), 5u);
  const std::string grid = "Binning/Heuristics 1000x600 bins 256x304 grid 4x2 groups 2";
  EXPECT_EQ(buckets[0].summary, grid + " load 0 store 3 draws 4 instances 8 vertices 24 surfaces 2");
  EXPECT_EQ(buckets[1].summary, grid + " load 3 store 3 draws 4 instances 4 vertices 12 surfaces 2");
  EXPECT_EQ(buckets[2].summary, grid + " load 2 store 3 draws 4 instances 8 vertices 24 surfaces 2");
  EXPECT_EQ(buckets[3].summary, grid + " load 3 store 3 draws 4 instances 8 vertices 24 surfaces 2");
  EXPECT_EQ(buckets[4].summary,
            "Direct/Low Vert or Bin Count 100x60 bins 100x60 grid 1x1 groups 1 load 0 store 1 draws 4 instances 8 "
            "vertices 24 surfaces 2");
  // Row by row, the last column and row cut at the object's edge.
  const std::vector<std::string> bins = {
      "group 0 at 0,0 0,0,304,256 load 0 store 3",     "group 0 at 1,0 0,256,304,512 load 0 store 3",
      "group 0 at 2,0 0,512,304,768 load 0 store 3",   "group 0 at 3,0 0,768,304,1000 load 0 store 3",
      "group 1 at 0,1 304,0,600,256 load 0 store 3",   "group 1 at 1,1 304,256,600,512 load 0 store 3",
      "group 1 at 2,1 304,512,600,768 load 0 store 3", "group 1 at 3,1 304,768,600,1000 load 0 store 3"};
  EXPECT_EQ(buckets[0].bins, bins);
  EXPECT_EQ(buckets[4].bins, std::vector<std::string>{"group 0 at 0,0 0,0,60,100 load 0 store 1"});
  // Four binned passes of two groups of a row each, then the direct one.
  std::vector<std::string> groups;
  for (int pass = 0; pass < 4; ++pass) groups.insert(groups.end(), {"0: 4x1 at 0,0", "1: 4x1 at 0,1"});
  groups.push_back("0: 1x1 at 0,0");
  EXPECT_EQ(BinGroups(records), groups);
}

// A multisampled object: 4 samples of RGBA8, 16 bytes a pixel. 304x256*16 >
// 1 MiB; the width halved, 152 up to 160, fits: 2 columns.
TEST_F(Binning, AMultisampledObjectBinsByItsSamples) {
  Context context;
  ASSERT_TRUE(context.Begin());
  const Gl& gl = through_;
  GLuint renderbuffer, fbo;
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 300, 256);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  for (int i = 0; i < 4; ++i) gl.glDrawArrays(GL_POINTS, 0, 1);
  gl.glFlush();
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteFramebuffers(1, &fbo);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
  context.End();

  const std::vector<BucketView> buckets = Buckets(TheLog());
  ASSERT_EQ(buckets.size(), 1u);
  EXPECT_EQ(buckets[0].summary,
            "Binning/Heuristics 300x256 bins 160x256 grid 2x1 groups 1 load 1 store 1 draws 4 instances 4 vertices 4 "
            "surfaces 1");
  EXPECT_EQ(buckets[0].bins, (std::vector<std::string>{"group 0 at 0,0 0,0,256,160 load 1 store 1",
                                                       "group 0 at 1,0 0,160,256,300 load 1 store 1"}));
}

// --- The window ------------------------------------------------------------------

// A budget of 16 KiB, so that a small window needs bins.
class SmallGmem : public HostGles {
 protected:
  SmallGmem() : HostGles("debug.lum.binlog=1\ndebug.lum.gmem=16384\n") {}
};

// Each frame on a window is one pass, ended by its swap; after the window
// is resized (and the program sets a viewport of its new size) the pass has
// the new size and its grid. With a depth-stencil buffer, 8 bytes a pixel in
// 16384 bytes: 100x60 is 112x64, the width halved twice to 32: 32x64*8 =
// 16384 fits; 100/32 up = 4 columns, 1 row. 150x90 is 160x96: width 80,
// height 48, width 48, width 32: 32x48*8 = 12288 fits; 5 columns, 2 rows.
// The window's depth-stencil is not stored. Each frame's clear covers the
// window's size of that frame.
TEST_F(SmallGmem, AWindowsFramesEndAtTheSwapAndFollowAResize) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 60, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);
  setenv("EGL_PLATFORM", "x11", 1);
  EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr) && eglChooseConfig(display, attribs, &config, 1, &count) &&
              eglBindAPI(EGL_OPENGL_ES_API));
  if (count != 1) GTEST_SKIP() << "no window config with depth and stencil";
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  EGLSurface surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(window), nullptr);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  auto frame = [&](int width, int height) {
    through_.glViewport(0, 0, width, height);
    through_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (int i = 0; i < 4; ++i) through_.glDrawArrays(GL_TRIANGLES, 0, 3);
    eglSwapBuffers(display, surface);
  };
  frame(100, 60);
  XResizeWindow(x, window, 150, 90);
  XSync(x, False);
  frame(150, 90);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  XDestroyWindow(x, window);
  XCloseDisplay(x);

  const std::vector<nlohmann::json> records = TheLog();
  EXPECT_EQ(PassEvents(records), (std::vector<std::string>{"Start", "End FlushComplete 4", "Flush Swap", "Start",
                                                           "End FlushComplete 4", "Flush Swap"}));
  const std::vector<BucketView> buckets = Buckets(records);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].summary,
            "Binning/Heuristics 100x60 bins 32x64 grid 4x1 groups 1 load 0 store 1 draws 4 instances 4 vertices 12 "
            "surfaces 2");
  EXPECT_EQ(buckets[0].bins, (std::vector<std::string>{
                                 "group 0 at 0,0 0,0,60,32 load 0 store 1", "group 0 at 1,0 0,32,60,64 load 0 store 1",
                                 "group 0 at 2,0 0,64,60,96 load 0 store 1",
                                 "group 0 at 3,0 0,96,60,100 load 0 store 1"}));
  EXPECT_EQ(buckets[1].summary,
            "Binning/Heuristics 150x90 bins 32x48 grid 5x2 groups 2 load 0 store 1 draws 4 instances 4 vertices 12 "
            "surfaces 2");
  ASSERT_EQ(buckets[1].bins.size(), 10u);
  EXPECT_EQ(buckets[1].bins[4], "group 0 at 4,0 0,128,48,150 load 0 store 1");
  EXPECT_EQ(buckets[1].bins[9], "group 1 at 4,1 48,128,90,150 load 0 store 1");
  EXPECT_EQ(BinGroups(records), (std::vector<std::string>{"0: 4x1 at 0,0", "0: 5x1 at 0,0", "1: 5x1 at 0,1"}));
  std::vector<std::string> clears;  // top, left, bottom, right
  for (const nlohmann::json& record : records) {
    if (record["kind"] != "Clear") continue;
    const nlohmann::json& f = record["fields"];
    clears.push_back(std::to_string(int(f["Top"])) + "," + std::to_string(int(f["Left"])) + "," +
                     std::to_string(int(f["Bottom"])) + "," + std::to_string(int(f["Right"])));
  }
  EXPECT_EQ(clears, (std::vector<std::string>{"0,0,60,100", "0,0,90,150"}));
}

// --- Blits out of the surface -------------------------------------------------------

// A depth or stencil blit out of the pbuffer names the pbuffer's own buffer
// of that kind, and none where it has none ("GL", address 0).
struct BlitCase {
  const char* name;
  EGLint depth, stencil;
  std::vector<std::string> sources;  // of the depth blit, then the stencil blit
};

void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.name; }

class SurfaceBlit : public HostGles, public ::testing::WithParamInterface<BlitCase> {};

TEST_P(SurfaceBlit, DepthAndStencilBlitsNameTheSurfacesOwnBuffers) {
  const BlitCase& c = GetParam();
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                            EGL_DEPTH_SIZE, c.depth, EGL_STENCIL_SIZE, c.stencil, EGL_NONE};
  Context context;
  ASSERT_TRUE(context.Begin(attribs));
  EGLint depth = -1, stencil = -1;
  eglGetConfigAttrib(context.display, context.config, EGL_DEPTH_SIZE, &depth);
  eglGetConfigAttrib(context.display, context.config, EGL_STENCIL_SIZE, &stencil);
  if ((depth == 0) != (c.depth == 0) || (stencil == 0) != (c.stencil == 0)) {
    context.End();
    GTEST_SKIP() << "the system has no config of depth " << c.depth << " and stencil " << c.stencil;
  }
  const Gl& gl = through_;
  GLuint renderbuffer, fbo;
  gl.glGenRenderbuffers(1, &renderbuffer);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  // The system may refuse a blit of unlike formats; it is recorded as issued.
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  gl.glGetError();
  gl.glDeleteFramebuffers(1, &fbo);
  gl.glDeleteRenderbuffers(1, &renderbuffer);
  context.End();

  std::vector<std::string> sources;
  for (const nlohmann::json& record : TheLog()) {
    if (record["kind"] != "Copy") continue;
    const nlohmann::json& f = record["fields"];
    sources.push_back(std::string(f["Graphics Memory Type"]));
  }
  EXPECT_EQ(sources, c.sources);
}

const BlitCase kBlits[] = {
    {"DepthStencil", 24, 8, {"EGLSurfaceDepthStencil", "EGLSurfaceDepthStencil"}},
    {"StencilOnly", 0, 8, {"GL", "EGLSurfaceStencil"}},
    {"DepthOnly", 16, 0, {"EGLSurfaceDepth", "GL"}},
    {"Neither", 0, 0, {"GL", "GL"}},
};

INSTANTIATE_TEST_SUITE_P(Configs, SurfaceBlit, ::testing::ValuesIn(kBlits),
                         [](const ::testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lum_host_test
