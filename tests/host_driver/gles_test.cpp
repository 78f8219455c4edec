// The host driver as the program's GLES library: its functions give what the
// system's give, and a context's binary log holds exactly the work the
// program issued, frame by frame, as render passes with their binning.
//
// The test binary links the system's libGLESv2; the driver's functions are
// reached as a program in the device root reaches them, through
// lib/libGLESv2.so.2 (the staged driver) and through eglGetProcAddress.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/gles_client.h"
#include "tests/host_driver/host_stage.h"
#include "tests/support/fault_injection.h"

// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace lum_host_test {
namespace {

// A program's calls, done with either set of functions; what it saw.
struct Seen {
  std::vector<long long> values;
  std::vector<unsigned char> pixels;
};

Seen Session(const Gl& gl) {
  Seen seen;
  auto value = [&](long long v) { seen.values.push_back(v); };
  auto error = [&] { value(gl.glGetError()); };
  value(std::hash<std::string>()(reinterpret_cast<const char*>(gl.glGetString(GL_VERSION))));
  GLint max = 0;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  value(max);
  // Errors the program causes, through recorded and forwarded calls alike.
  gl.glEnable(0xFFFF);
  error();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 4242);  // never generated
  error();
  gl.glClear(0x1);  // not a buffer bit
  error();
  gl.glDrawArrays(0xFFFF, 0, 3);
  error();
  gl.glTexImage2D(0xFFFF, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  error();
  gl.glBlitFramebuffer(0, 0, 1, 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, 0xFFFF);
  error();
  // An image, through a framebuffer object and back.
  GLuint program = Program(gl);
  gl.glUseProgram(program);
  GLuint texture = 0, fbo = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  value(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER));
  gl.glViewport(0, 0, kSize, kSize);
  gl.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(8, 8, 16, 16);
  gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gl.glEnableVertexAttribArray(0);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  error();
  seen.pixels.resize(kSize * kSize * 4);
  gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, seen.pixels.data());
  gl.glFinish();
  error();
  gl.glDeleteFramebuffers(1, &fbo);
  gl.glDeleteTextures(1, &texture);
  gl.glDeleteProgram(program);
  error();
  return seen;
}

TEST_F(HostGles, TheDriversFunctionsGiveWhatTheSystemsGive) {
  Context context;
  ASSERT_TRUE(context.Begin());
  const Seen straight = Session(straight_);
  const Seen through = Session(through_);
  EXPECT_EQ(through.values, straight.values);
  EXPECT_TRUE(through.pixels == straight.pixels) << "the image differs";
  // Not a blank image: the clear colour, the green scissored clear and the triangle.
  std::map<unsigned, int> colours;
  for (size_t i = 0; i < through.pixels.size(); i += 4) {
    ++colours[through.pixels[i] << 16 | through.pixels[i + 1] << 8 | through.pixels[i + 2]];
  }
  EXPECT_GE(colours.size(), 3u);
  context.End();
  EXPECT_FALSE(BinaryLogs().empty()) << "recorded while it was compared";
}

TEST_F(HostGles, EglGetProcAddressHandsOutTheDriversFunctionsWhereTheSystemHasThem) {
  auto InDriver = [this](void* function) {
    Dl_info info;
    if (dladdr(function, &info) == 0) return false;
    void* object = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (object != nullptr) dlclose(object);
    return object == driver_;
  };
  Context context;
  ASSERT_TRUE(context.Begin());
  const struct {
    const char* name;
    bool exported;  // a core function, also an export of the driver
  } cases[] = {{"glDrawArrays", true}, {"glGetString", true}, {"glDrawElementsBaseVertexOES", false},
               {"glDebugMessageInsertKHR", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* function = reinterpret_cast<void*>(eglGetProcAddress(c.name));
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(InDriver(function));
    EXPECT_EQ(dlsym(driver_, c.name) != nullptr, c.exported);
  }
  // A name the registry does not know is the system's answer, whatever it is.
  void* unknown = reinterpret_cast<void*>(eglGetProcAddress("glNoSuchFunction"));
  if (unknown != nullptr) EXPECT_FALSE(InDriver(unknown));
  context.End();
}

// What one frame of the counting client issues, and what its log must hold.
struct FrameCounts {
  unsigned draws = 0, clears = 0, copies = 0, resolves = 0, reads = 0, updates = 0, buckets = 0, attaches = 0;
  std::vector<std::string> flushes, modes, endReasons;
  bool operator==(const FrameCounts& o) const {
    return draws == o.draws && clears == o.clears && copies == o.copies && resolves == o.resolves &&
           reads == o.reads && updates == o.updates && buckets == o.buckets && attaches == o.attaches &&
           flushes == o.flushes && modes == o.modes && endReasons == o.endReasons;
  }
};

void PrintTo(const FrameCounts& c, std::ostream* os) {
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : ",") + e;
    return s;
  };
  *os << "draws " << c.draws << " clears " << c.clears << " copies " << c.copies << " resolves " << c.resolves
      << " reads " << c.reads << " updates " << c.updates << " buckets " << c.buckets << " attaches " << c.attaches
      << " flushes [" << join(c.flushes) << "] modes [" << join(c.modes) << "] ends [" << join(c.endReasons) << "]";
}

// Frames of the log, split at its EndFrame records.
std::vector<FrameCounts> Frames(const std::vector<nlohmann::json>& records) {
  std::vector<FrameCounts> frames(1);
  for (const nlohmann::json& record : records) {
    const std::string kind = record["kind"];
    const nlohmann::json& fields = record["fields"];
    FrameCounts& f = frames.back();
    if (kind.rfind("Draw", 0) == 0 && kind != "DriverFlow") ++f.draws;
    if (kind == "Clear") ++f.clears;
    if (kind == "Copy") ++f.copies;
    if (kind == "Msaa Resolve") ++f.resolves;
    if (kind == "ReadResource") ++f.reads;
    if (kind == "UpdateSubresource") ++f.updates;
    if (kind == "FboAttach") ++f.attaches;
    if (kind == "Bucket") {
      ++f.buckets;
      f.modes.push_back(std::string(fields["Render Mode"]) + "/" + std::string(fields["Render Mode Reason"]));
    }
    if (kind == "BucketEnd") f.endReasons.push_back(fields["Bucket End Reason"]);
    if (kind == "Flush") f.flushes.push_back(fields["Flush Reason"]);
    if (kind == "EndFrame") frames.emplace_back();
  }
  return frames;
}

// The counting client: per frame a pass on the surface, one on a framebuffer
// object big enough to need bins, copies, a resolve, a read and flushes.
void CountingFrame(const Gl& gl, GLuint fbo, GLuint msaaFbo, GLuint texture, const Context& context) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, kSize, kSize);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(4, 4, 8, 8);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 2);
  const GLushort indices[] = {0, 1, 2};
  gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  // Work pending: binding the object flushes (FboChanged).
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glViewport(0, 0, 1024, 1024);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < 5; ++i) gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);  // FboChanged again
  // Copies: into a texture from the surface, and a blit; neither opens a pass.
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 16, 16);
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // A resolve: a blit out of the multisampled object.
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo);
  gl.glBlitFramebuffer(0, 0, kSize, kSize, 0, 0, kSize, kSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // A pass with a clear only.
  gl.glClear(GL_STENCIL_BUFFER_BIT);
  std::vector<unsigned char> pixels(4 * 4 * 4);
  gl.glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  gl.glFlush();
  gl.glFinish();
  eglSwapBuffers(context.display, context.surface);
}

FrameCounts ExpectedFrame() {
  FrameCounts f;
  f.draws = 3 + 5;
  f.clears = 3 + 1;
  f.copies = 2;
  f.resolves = 1;
  f.reads = 1;
  f.updates = 1;
  f.buckets = 3;
  f.flushes = {"FboChanged", "FboChanged", "API", "GlFinish", "Swap"};
  f.modes = {"Direct/Low Vert or Bin Count", "Binning/Heuristics", "Direct/No Draws"};
  f.endReasons = {"FboSwitch", "FboSwitch", "FlushComplete"};
  return f;
}

void CountingSetUp(const Gl& gl, GLuint* fbo, GLuint* msaaFbo, GLuint* texture, GLuint* program) {
  *program = Program(gl);
  gl.glUseProgram(*program);
  gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
  gl.glEnableVertexAttribArray(0);
  GLuint textures[2];
  gl.glGenTextures(2, textures);
  gl.glBindTexture(GL_TEXTURE_2D, textures[0]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glBindTexture(GL_TEXTURE_2D, textures[1]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  *texture = textures[1];
  GLuint fbos[2];
  gl.glGenFramebuffers(2, fbos);
  *fbo = fbos[0];
  gl.glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
  // The multisampled object, with functions from eglGetProcAddress (the
  // driver's too).
  *msaaFbo = fbos[1];
  gl.glBindFramebuffer(GL_FRAMEBUFFER, *msaaFbo);
  auto genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
  auto bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
  auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(
      eglGetProcAddress("glRenderbufferStorageMultisample"));
  auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(eglGetProcAddress("glFramebufferRenderbuffer"));
  GLuint renderbuffer = 0;
  genRenderbuffers(1, &renderbuffer);
  bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  storage(GL_RENDERBUFFER, 4, GL_RGBA8, kSize, kSize);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(HostGles, EachFramesLogHoldsExactlyTheCallsMadeAsPasses) {
  Context context;
  ASSERT_TRUE(context.Begin());
  GLuint fbo, msaaFbo, texture, program;
  CountingSetUp(through_, &fbo, &msaaFbo, &texture, &program);
  ASSERT_EQ(through_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  constexpr int kFrames = 3;
  {
    // After the first frame the runtime refuses every allocation: recording
    // a call must need none, so later frames record exactly as the first.
    CountingFrame(through_, fbo, msaaFbo, texture, context);
    lum_test::ScopedFault noHeap(lum_platform::Fault::kHeapAlloc, 0, 1 << 30);
    for (int frame = 1; frame < kFrames; ++frame) CountingFrame(through_, fbo, msaaFbo, texture, context);
  }
  ASSERT_EQ(through_.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  context.End();

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<nlohmann::json> records = DecodedRecords("data/misc/gpu/" + logs[0]);
  std::vector<FrameCounts> frames = Frames(records);
  ASSERT_EQ(frames.size(), kFrames + 1u);
  frames.pop_back();  // after the last swap: nothing more than the context's end
  // The set-up before the first frame: two texture definitions and two attachments.
  FrameCounts first = ExpectedFrame();
  first.updates += 2;
  first.attaches = 2;
  EXPECT_EQ(frames[0], first);
  for (int frame = 1; frame < kFrames; ++frame) EXPECT_EQ(frames[frame], ExpectedFrame()) << "frame " << frame;

  // The clears of a frame: the whole surface, then the scissor box.
  std::vector<std::string> clears;
  for (const nlohmann::json& record : records) {
    if (record["kind"] != "Clear" || clears.size() == 4) continue;
    const nlohmann::json& f = record["fields"];
    clears.push_back(std::string(f["Buffer Type"]) + " " + std::to_string(int(f["Top"])) + "," +
                     std::to_string(int(f["Left"])) + "," + std::to_string(int(f["Bottom"])) + "," +
                     std::to_string(int(f["Right"])));
  }
  EXPECT_EQ(clears, (std::vector<std::string>{"color|depth 0,0,64,64", "color 4,4,12,12", "color 0,0,1024,1024",
                                              "stencil 0,0,64,64"}));

  // The binned pass: 1024x1024 of 4 bytes in a 1 MiB budget, in bins of 512x512.
  for (const nlohmann::json& record : records) {
    if (record["kind"] != "Bucket" || record["fields"]["Render Mode"] != "Binning") continue;
    const nlohmann::json& f = record["fields"];
    EXPECT_EQ(f["Surface Width"], 1024);
    EXPECT_EQ(f["Surface Bin Width"], 512);
    EXPECT_EQ(f["Surface Bin Height"], 512);
    EXPECT_EQ(f["Number of Bins X"], 2);
    EXPECT_EQ(f["Number of Bin Groups"], 2);
    EXPECT_EQ(f["Accumulated Draws"], 5);
    ASSERT_EQ(f["BucketSurface"].size(), 1u);
    const nlohmann::json& surface = f["BucketSurface"][0]["fields"];
    EXPECT_EQ(surface["Surface Type"], "color");
    EXPECT_EQ(surface["TavPixelFormat"], GL_RGBA8);
    EXPECT_EQ(surface["BPP"], 4);
    EXPECT_EQ(surface["Pitch"], 4096);
    EXPECT_EQ(f["BucketBinInfo"].size(), 4u);
    break;
  }
}

TEST_F(HostGles, TwoThreadsRecordIntoTheirOwnLogsAtOnce) {
  constexpr int kFrames = 4;
  std::vector<std::string> failures(2);
  std::vector<std::thread> threads;
  // Set-up and teardown one at a time (the system's renderer races with
  // itself there); both contexts live through both threads' frames, so that
  // their logs have names of their own.
  std::mutex phases;
  std::atomic<int> ready{0}, done{0};
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      Context context;
      bool began;
      {
        std::lock_guard<std::mutex> one(phases);
        began = context.Begin();
      }
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      if (!began) {
        failures[t] = "set-up failed";
        ++done;
        return;
      }
      for (int frame = 0; frame < kFrames; ++frame) {
        through_.glClear(GL_COLOR_BUFFER_BIT);
        for (int draw = 0; draw <= t; ++draw) through_.glDrawArrays(GL_POINTS, 0, 1);
        if (!eglSwapBuffers(context.display, context.surface)) failures[t] = "swap failed";
      }
      ++done;
      while (done.load() < 2) std::this_thread::yield();
      std::lock_guard<std::mutex> one(phases);
      context.End();
      eglReleaseThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));
  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 2u);
  std::vector<unsigned> drawsPerFrame;
  for (const std::string& log : logs) {
    std::vector<FrameCounts> frames = Frames(DecodedRecords("data/misc/gpu/" + log));
    ASSERT_EQ(frames.size(), kFrames + 1u) << log;
    for (int frame = 0; frame < kFrames; ++frame) {
      EXPECT_EQ(frames[frame].draws, frames[0].draws) << log;
      EXPECT_EQ(frames[frame].clears, 1u) << log;
      EXPECT_EQ(frames[frame].buckets, 1u) << log;
    }
    drawsPerFrame.push_back(frames[0].draws);
  }
  std::sort(drawsPerFrame.begin(), drawsPerFrame.end());
  EXPECT_EQ(drawsPerFrame, (std::vector<unsigned>{1, 2}));
}

// Dispatches, direct and indirect, inside a pass and outside one: each is
// recorded with its group counts or offset, only those in a pass count in
// its bucket, and the shader still runs as many times as asked.
TEST_F(HostGles, DispatchesAreRecordedWithTheirGroupsAndStillRun) {
  Context context;
  ASSERT_TRUE(context.Begin());
  auto fn = [&](const char* name) { return dlsym(driver_, name); };
  auto dispatch = reinterpret_cast<PFNGLDISPATCHCOMPUTEPROC>(fn("glDispatchCompute"));
  auto dispatchIndirect = reinterpret_cast<PFNGLDISPATCHCOMPUTEINDIRECTPROC>(fn("glDispatchComputeIndirect"));
  auto bindBase = reinterpret_cast<PFNGLBINDBUFFERBASEPROC>(fn("glBindBufferBase"));
  auto barrier = reinterpret_cast<PFNGLMEMORYBARRIERPROC>(fn("glMemoryBarrier"));
  auto map = reinterpret_cast<PFNGLMAPBUFFERRANGEPROC>(fn("glMapBufferRange"));
  auto unmap = reinterpret_cast<PFNGLUNMAPBUFFERPROC>(fn("glUnmapBuffer"));
  ASSERT_TRUE(dispatch && dispatchIndirect && bindBase && barrier && map && unmap);
  const Gl& gl = through_;

  const char* source =
      "#version 310 es\nlayout(local_size_x = 1) in;\n"
      "layout(std430, binding = 0) buffer Count { uint n; };\nvoid main() { atomicAdd(n, 1u); }";
  GLuint program = Program(gl, {{GL_COMPUTE_SHADER, source}});
  gl.glUseProgram(program);
  GLuint buffers[2];
  gl.glGenBuffers(2, buffers);
  const GLuint zero = 0;
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[0]);
  gl.glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof zero, &zero, GL_DYNAMIC_DRAW);
  bindBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
  const GLuint groups[] = {7, 7, 7, 1, 2, 1};  // the indirect groups at offset 12
  gl.glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[1]);
  gl.glBufferData(GL_DISPATCH_INDIRECT_BUFFER, sizeof groups, groups, GL_STATIC_DRAW);
  ASSERT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  gl.glClear(GL_COLOR_BUFFER_BIT);  // opens the pass
  dispatch(2, 3, 4);
  dispatchIndirect(12);
  gl.glFlush();
  dispatch(1, 1, 1);  // outside any pass
  barrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[0]);
  const void* mapped = map(GL_SHADER_STORAGE_BUFFER, 0, sizeof zero, GL_MAP_READ_BIT);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(*static_cast<const GLuint*>(mapped), 2u * 3 * 4 + 2 + 1);
  unmap(GL_SHADER_STORAGE_BUFFER);
  EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl.glDeleteBuffers(2, buffers);
  gl.glDeleteProgram(program);
  context.End();

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  std::vector<std::string> seen;
  for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + logs[0])) {
    const std::string kind = record["kind"];
    const nlohmann::json& f = record["fields"];
    if (kind == "Dispatch") {
      seen.push_back("Dispatch " + std::to_string(int(f["X"])) + "," + std::to_string(int(f["Y"])) + "," +
                     std::to_string(int(f["Z"])));
    } else if (kind == "DispatchIndirect") {
      seen.push_back("DispatchIndirect " + std::string(f["Offset"]));
    } else if (kind == "BucketRendering") {
      seen.push_back("BucketRendering dispatches " + std::to_string(int(f["Dispatches"])));
    } else if (kind == "Bucket") {
      seen.push_back("Bucket compute " + std::to_string(int(f["Compute Shader Used"])));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Dispatch 2,3,4", "DispatchIndirect 12", "BucketRendering dispatches 2",
                                            "Bucket compute 1", "Dispatch 1,1,1"}));
}

// A window's buckets have its size, and its new size once the program has
// set a viewport of that size after the window changed.
TEST_F(HostGles, AWindowsBucketsFollowItsSizeOnceTheProgramSetsTheViewport) {
  Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);
  setenv("EGL_PLATFORM", "x11", 1);
  EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
  const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr) && eglChooseConfig(display, attribs, &config, 1, &count) &&
              count == 1 && eglBindAPI(EGL_OPENGL_ES_API));
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  EGLSurface surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(window), nullptr);
  ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  auto frame = [&](int width, int height) {
    through_.glViewport(0, 0, width, height);
    through_.glClear(GL_COLOR_BUFFER_BIT);
    through_.glDrawArrays(GL_TRIANGLES, 0, 3);
    eglSwapBuffers(display, surface);
  };
  frame(64, 48);
  frame(64, 48);
  XResizeWindow(x, window, 96, 80);
  XSync(x, False);
  frame(96, 80);
  frame(96, 80);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  // Not terminated, as the other tests leave their display: the system's EGL
  // unloads parts of itself then, which hides what it keeps from the leak
  // checker's suppressions.
  XDestroyWindow(x, window);
  XCloseDisplay(x);

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  std::vector<std::string> sizes;
  for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + logs[0])) {
    if (record["kind"] != "Bucket") continue;
    const nlohmann::json& f = record["fields"];
    sizes.push_back(std::to_string(int(f["Surface Width"])) + "x" + std::to_string(int(f["Surface Height"])));
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"64x48", "64x48", "96x80", "96x80"}));
}

}  // namespace
}  // namespace lum_host_test
