// A client session through the library and the host driver: KHR debug
// messages of failed EGL calls in the context's ring, and the driver's
// unload and reload around the last eglReleaseThread.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/host_driver/binlog_records.h"
#include "tests/host_driver/host_stage.h"

namespace lum_host_test {
namespace {

const EGLint kConfigAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_NONE};
const EGLint kContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
const EGLint kPbufferAttribs[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};

// A display, a context and a pbuffer made through the library.
struct Session {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;

  void Begin() {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
    EGLint count = 0;
    ASSERT_TRUE(eglChooseConfig(display, kConfigAttribs, &config, 1, &count));
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttribs);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    surface = eglCreatePbufferSurface(display, config, kPbufferAttribs);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
  }

  void End() {
    EXPECT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_TRUE(eglDestroySurface(display, surface));
    EXPECT_TRUE(eglDestroyContext(display, context));
    // No eglTerminate: Mesa would unload its renderer there, and the leak
    // checker could no longer tell its blocks kept to the end from ours.
  }
};

struct Message {
  GLenum source, type, severity;
  GLuint id;
  std::string text;
};

std::vector<Message> TakeMessages() {
  auto getLog = reinterpret_cast<PFNGLGETDEBUGMESSAGELOGKHRPROC>(eglGetProcAddress("glGetDebugMessageLogKHR"));
  EXPECT_NE(getLog, nullptr);
  if (getLog == nullptr) return {};
  GLenum sources[16], types[16], severities[16];
  GLuint ids[16];
  GLsizei lengths[16];
  char texts[4096];
  const GLuint count = getLog(16, sizeof texts, sources, types, ids, severities, lengths, texts);
  std::vector<Message> messages;
  const char* cursor = texts;
  for (GLuint i = 0; i < count; ++i) {
    messages.push_back({sources[i], types[i], severities[i], ids[i], std::string(cursor)});
    EXPECT_EQ(static_cast<size_t>(lengths[i]), messages.back().text.size() + 1);
    cursor += lengths[i];
  }
  return messages;
}

TEST(HostKhrMessages, FailedEglCallsLandInTheCurrentContextsRing) {
  HostStage stage;
  Session session;
  session.Begin();
  // The record behind the context is the driver's own.
  EXPECT_EQ(EglSubDriverHelperIsValidContext(reinterpret_cast<intptr_t>(session.context)), 1);

  EGLint value = 0;
  EXPECT_FALSE(eglQuerySurface(session.display, session.surface, 0x7FFF, &value));
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);  // the program still sees its error
  EXPECT_EQ(eglCreatePbufferSurface(session.display, reinterpret_cast<EGLConfig>(0x1), kPbufferAttribs),
            EGL_NO_SURFACE);
  EXPECT_FALSE(eglSwapBuffers(session.display, reinterpret_cast<EGLSurface>(0x5678)));
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
  EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));  // succeeds: no message

  const std::vector<Message> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 3u);
  const struct {
    EGLint error;
    const char* text;
  } expected[] = {
      {EGL_BAD_ATTRIBUTE, "eglQuerySurface failed: EGL_BAD_ATTRIBUTE (0x3004)"},
      {EGL_BAD_CONFIG, "eglCreatePbufferSurface failed: EGL_BAD_CONFIG (0x3005)"},
      {EGL_BAD_SURFACE, "eglSwapBuffers failed: EGL_BAD_SURFACE (0x300D)"},
  };
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].source, static_cast<GLenum>(GL_DEBUG_SOURCE_WINDOW_SYSTEM_KHR));
    EXPECT_EQ(messages[i].type, static_cast<GLenum>(GL_DEBUG_TYPE_ERROR_KHR));
    EXPECT_EQ(messages[i].severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_HIGH_KHR));
    EXPECT_EQ(messages[i].id, static_cast<GLuint>(expected[i].error));
    EXPECT_EQ(messages[i].text, expected[i].text);
  }
  EXPECT_TRUE(TakeMessages().empty()) << "handed out once";

  // With a callback registered the messages go there instead of the ring.
  auto setCallback =
      reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(eglGetProcAddress("glDebugMessageCallbackKHR"));
  ASSERT_NE(setCallback, nullptr);
  static std::vector<std::string> received;
  setCallback([](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* text, const void* user) {
    if (user == &received) received.emplace_back(text);
  }, &received);
  EXPECT_FALSE(eglSurfaceAttrib(session.display, session.surface, 0x7FFF, 0));
  setCallback(nullptr, nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], "eglSurfaceAttrib failed: EGL_BAD_ATTRIBUTE (0x3004)");
  EXPECT_TRUE(TakeMessages().empty());
  session.End();
}

TEST(HostKhrMessages, WithoutACurrentContextThereIsNoRing) {
  HostStage stage;
  Session session;
  session.Begin();
  ASSERT_TRUE(eglMakeCurrent(session.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  EGLint value = 0;
  EXPECT_FALSE(eglQuerySurface(session.display, session.surface, 0x7FFF, &value));
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  ASSERT_TRUE(eglMakeCurrent(session.display, session.surface, session.surface, session.context));
  EXPECT_TRUE(TakeMessages().empty());
  session.End();
}

TEST(HostBinaryLog, ASessionRecordsItsFramesFlushesAndDriverFlow) {
  HostStage stage("debug.lum.binlog = on\n");
  Session session;
  session.Begin();
  constexpr unsigned kFrames = 5;
  for (unsigned frame = 0; frame < kFrames; ++frame) {
    LUM_SYSTEM_GL(glClear)(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(eglSwapBuffers(session.display, session.surface));
  }
  EXPECT_TRUE(eglWaitClient());
  EXPECT_TRUE(eglWaitGL());
  EGLint value = 0;
  EXPECT_FALSE(eglQuerySurface(session.display, session.surface, 0x7FFF, &value));
  session.End();  // destroying the context closes its log

  const std::vector<std::string> logs = BinaryLogs();
  ASSERT_EQ(logs.size(), 1u);
  const std::vector<nlohmann::json> records = DecodedRecords("data/misc/gpu/" + logs[0]);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0]["kind"], "Version");
  EXPECT_EQ(records[1]["kind"], "SubmitConfig");

  std::vector<unsigned> swaps, endFrames;
  std::vector<std::string> flow, flushes, khr;
  for (const nlohmann::json& record : records) {
    const std::string kind = record["kind"];
    const nlohmann::json& fields = record["fields"];
    if (kind == "Swap") swaps.push_back(fields["Frame Number"]);
    if (kind == "EndFrame") {
      endFrames.push_back(fields["Frame Number"]);
      EXPECT_EQ(endFrames.size(), swaps.size()) << "each Swap is followed by its EndFrame";
    }
    if (kind == "Flush") flushes.push_back(fields["Flush Reason"]);
    if (kind == "DriverFlow") flow.push_back(fields["Driver Flow"]);
    if (kind == "KHRDebug") {
      EXPECT_EQ(fields["Khr Debug Source"], "LumDebugSourceEgl");
      EXPECT_EQ(fields["Khr Debug Type"], "LumDebugTypeError");
      EXPECT_EQ(fields["Severity"], 0x9146);
      khr.push_back(fields["String"]);
    }
  }
  EXPECT_EQ(swaps, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  EXPECT_EQ(endFrames, swaps);
  // A swap flushes first; eglWaitClient and eglWaitGL flush for the API.
  EXPECT_EQ(flushes, (std::vector<std::string>{"Swap", "Swap", "Swap", "Swap", "Swap", "API", "API"}));
  EXPECT_EQ(khr, (std::vector<std::string>{"eglQuerySurface failed: EGL_BAD_ATTRIBUTE (0x3004)"}));

  // The driver's lines, in order, by their first words.
  const std::vector<std::string> expectedFlow = {
      "eglCreateContext context ", "eglCreatePbufferSurface surface ", "eglMakeCurrent context ",
      "eglMakeCurrent context ",   "eglDestroySurface surface ",       "eglDestroyContext context ",
  };
  ASSERT_EQ(flow.size(), expectedFlow.size());
  for (size_t i = 0; i < flow.size(); ++i) EXPECT_EQ(flow[i].rfind(expectedFlow[i], 0), 0u) << flow[i];
  EXPECT_NE(flow[2].find(" draw "), std::string::npos) << flow[2];
  EXPECT_NE(flow[3].find(" no longer current "), std::string::npos) << flow[3];
}

TEST(HostBinaryLog, OffWithoutTheProperty) {
  HostStage stage("debug.lum.binlog=0\n");
  Session session;
  session.Begin();
  EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));
  session.End();
  EXPECT_TRUE(BinaryLogs().empty());
}

// Threads that each render with a context of their own, with binary logs
// on: the driver's shared state and each context's log stay consistent.
TEST(HostThreads, ContextsOnSeveralThreadsKeepTheirOwnFramesAndMessages) {
  HostStage stage("debug.lum.binlog=1\n");
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  ASSERT_TRUE(eglInitialize(display, nullptr, nullptr));
  EGLConfig config;
  EGLint count = 0;
  ASSERT_TRUE(eglChooseConfig(display, kConfigAttribs, &config, 1, &count));
  constexpr int kThreads = 4;
  constexpr unsigned kFrames = 6;
  std::vector<std::thread> threads;
  std::vector<std::string> failures(kThreads);
  // Set-up and teardown one thread at a time: Mesa's software renderer races
  // with itself when contexts of one display end concurrently (the race
  // detector shows it inside the renderer). Frames and messages overlap.
  std::mutex phases;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EGLContext context;
      EGLSurface surface;
      {
        std::lock_guard<std::mutex> one(phases);
        eglBindAPI(EGL_OPENGL_ES_API);
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttribs);
        surface = eglCreatePbufferSurface(display, config, kPbufferAttribs);
        if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE ||
            !eglMakeCurrent(display, surface, surface, context)) {
          failures[t] = "set-up failed";
          return;
        }
      }
      for (unsigned frame = 0; frame < kFrames; ++frame) {
        LUM_SYSTEM_GL(glClear)(GL_COLOR_BUFFER_BIT);
        if (!eglSwapBuffers(display, surface)) failures[t] = "swap failed";
      }
      EGLint value = 0;
      eglQuerySurface(display, surface, 0x7FFF, &value);
      if (TakeMessages().size() != 1) failures[t] = "not exactly one message of its own";
      std::lock_guard<std::mutex> one(phases);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroySurface(display, surface);
      eglDestroyContext(display, context);
      eglReleaseThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

  const std::vector<std::string> logs = BinaryLogs();
  EXPECT_GE(logs.size(), 1u);  // a context's address, and so its file name, may come again
  for (const std::string& log : logs) {
    unsigned swaps = 0;
    for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + log)) {
      if (record["kind"] == "Swap") EXPECT_EQ(record["fields"]["Frame Number"], swaps++) << log;
    }
    EXPECT_EQ(swaps, kFrames) << log;
  }
}

// A fork while the forking thread holds a context's debug lock (it is inside
// the program's debug callback): in the child that lock's owner does not
// exist, so the driver renews its locks at the child's first EGL call, and
// a failed call still delivers its message instead of hanging.
TEST(HostFork, AChildForkedInsideADebugCallbackStillGetsItsMessages) {
  HostStage stage;
  Session session;
  session.Begin();
  auto setCallback =
      reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(eglGetProcAddress("glDebugMessageCallbackKHR"));
  ASSERT_NE(setCallback, nullptr);
  static pid_t parent;
  static pid_t child;
  static int childMessages;
  parent = getpid();
  setCallback([](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*) {
    if (getpid() != parent) {
      ++childMessages;
      return;
    }
    child = fork();
    if (child != 0) return;
    alarm(10);  // a hang ends the child, and the test fails
    EGLint value = 0;
    const bool failed = !eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), 0x7FFF, &value);
    _exit(failed && childMessages == 1 ? 0 : 1);
  }, nullptr);
  EGLint value = 0;
  EXPECT_FALSE(eglQuerySurface(session.display, session.surface, 0x7FFF, &value));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  setCallback(nullptr, nullptr);
  session.End();
}

TEST(HostUnload, TheLastEglReleaseThreadUnloadsTheDriverAndTheNextCallLoadsItAgain) {
  HostStage stage("debug.lum.binlog=1\n");
  Session session;
  session.Begin();
  ASSERT_TRUE(HostStage::DriverMapped());
  EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));

  // A second thread uses EGL and leaves: the driver stays for this one.
  std::thread other([] {
    EXPECT_EQ(eglGetCurrentDisplay(), EGL_NO_DISPLAY);
    EXPECT_TRUE(eglReleaseThread());
  });
  other.join();
  EXPECT_TRUE(HostStage::DriverMapped());
  EXPECT_EQ(EglEntry::s_eglLumIf.size, sizeof(LumEglInterface));

  // The context stays alive in the system EGL; the driver's records of it end
  // with the unload, their binary logs closed whole.
  EXPECT_TRUE(eglReleaseThread());
  EXPECT_FALSE(HostStage::DriverMapped());
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 0u);
  EXPECT_EQ(BinaryLogs().size(), 1u);

  // Loaded afresh by the next call; the program's objects still work.
  EXPECT_TRUE(eglMakeCurrent(session.display, session.surface, session.surface, session.context));
  EXPECT_TRUE(HostStage::DriverMapped());
  EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));
  EXPECT_EQ(EglSubDriverHelperIsValidContext(reinterpret_cast<intptr_t>(session.context)), 0)
      << "made before the reload: not the new driver's";
  EGLContext fresh = eglCreateContext(session.display, session.config, EGL_NO_CONTEXT, kContextAttribs);
  ASSERT_NE(fresh, EGL_NO_CONTEXT);
  EXPECT_EQ(EglSubDriverHelperIsValidContext(reinterpret_cast<intptr_t>(fresh)), 1);
  EXPECT_TRUE(eglDestroyContext(session.display, fresh));
  session.End();
  EXPECT_TRUE(eglReleaseThread());
  EXPECT_FALSE(HostStage::DriverMapped());
}

// The last eglReleaseThread ends the driver's records of every context still
// alive, so their logs are whole on disk at once, also when the program keeps
// the driver mapped itself (it loaded it as its GLES library, so the
// library's unmapping does not unload it).
TEST(HostUnload, TheLastReleaseEndsEveryContextsLogWhole) {
  for (const bool heldByProgram : {false, true}) {
    SCOPED_TRACE(heldByProgram ? "driver also held by the program" : "driver held by the library alone");
    HostStage stage("debug.lum.binlog=1\n");
    void* held = heldByProgram ? dlopen((std::string("./") + kDriverPath).c_str(), RTLD_NOW) : nullptr;
    Session session;
    session.Begin();
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));
    EXPECT_TRUE(eglReleaseThread());  // the context stays alive in the system EGL

    const std::vector<std::string> logs = BinaryLogs();
    ASSERT_EQ(logs.size(), 1u);
    unsigned swaps = 0, endFrames = 0;
    for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + logs[0])) {
      swaps += record["kind"] == "Swap";
      endFrames += record["kind"] == "EndFrame";
    }
    EXPECT_EQ(swaps, 3u);
    EXPECT_EQ(endFrames, 3u);

    // A context made after the reload is the new records' and logs again.
    session.End();
    EXPECT_TRUE(eglReleaseThread());
    if (held != nullptr) dlclose(held);
  }
}

// Unload and reload with contexts alive at each unload: every record, ring,
// lock and log of the driver is given back (the leak checker of the
// AddressSanitizer flavour sees every block at exit).
TEST(HostUnload, UnloadAndReloadCyclesLeakNothing) {
  for (const bool heldByProgram : {false, true}) {
    SCOPED_TRACE(heldByProgram ? "driver also held by the program" : "driver held by the library alone");
    HostStage stage("debug.lum.binlog=1\n");
    void* held = heldByProgram ? dlopen((std::string("./") + kDriverPath).c_str(), RTLD_NOW) : nullptr;
    std::vector<Session> sessions(4);
    for (Session& session : sessions) {
      session.Begin();
      EXPECT_TRUE(eglSwapBuffers(session.display, session.surface));
      EGLint value = 0;
      EXPECT_FALSE(eglQuerySurface(session.display, session.surface, 0x7FFF, &value));  // a ring message
      EXPECT_TRUE(eglReleaseThread());
      EXPECT_EQ(EglEntry::s_eglLumIf.size, 0u);
    }
    // The system's objects, made before the reloads, end through the newest driver.
    for (Session& session : sessions) session.End();
    EXPECT_TRUE(eglReleaseThread());
    EXPECT_EQ(BinaryLogs().size(), sessions.size());
    for (const std::string& log : BinaryLogs()) {
      unsigned swaps = 0;
      for (const nlohmann::json& record : DecodedRecords("data/misc/gpu/" + log)) swaps += record["kind"] == "Swap";
      EXPECT_EQ(swaps, 1u) << log;
    }
    if (held != nullptr) dlclose(held);
  }
}

}  // namespace
}  // namespace lum_host_test
