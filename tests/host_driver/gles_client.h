// A GLES client of the host driver for the tests: the driver's functions
// (or the system's), a pbuffer context, the fixture that stages the driver
// with its binary logs on, shader programs, and an X server of its own.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/host_driver/host_stage.h"

namespace lum_host_test {

// Each X(name) is expanded twice inside Gl, once as a member and once as a lookup. A name added
// here must be declared in the GLES headers and exported by both libraries, or Load() returns
// false and SetUp() fails.
#define GL_FUNCTIONS(X)                                                                                             \
  X(glGetError) X(glGetString) X(glGetIntegerv) X(glEnable) X(glDisable) X(glScissor) X(glViewport) X(glClear)     \
  X(glClearColor) X(glDrawArrays) X(glDrawElements) X(glDrawArraysInstanced) X(glGenFramebuffers)                   \
  X(glBindFramebuffer) X(glDeleteFramebuffers) X(glGenTextures) X(glBindTexture) X(glTexImage2D)                    \
  X(glTexSubImage2D) X(glFramebufferTexture2D) X(glCheckFramebufferStatus) X(glCopyTexSubImage2D)                    \
  X(glBlitFramebuffer) X(glReadPixels) X(glFlush) X(glFinish) X(glGenBuffers) X(glBindBuffer) X(glBufferData)       \
  X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glCreateProgram) X(glAttachShader) X(glLinkProgram)      \
  X(glUseProgram) X(glVertexAttribPointer) X(glEnableVertexAttribArray) X(glDeleteTextures) X(glDeleteBuffers)      \
  X(glDeleteProgram) X(glDeleteShader) X(glGenRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)          \
  X(glRenderbufferStorageMultisample) X(glFramebufferRenderbuffer) X(glDeleteRenderbuffers)                          \
  X(glDrawElementsInstanced) X(glClearBufferfi) X(glTexStorage2D)

// One set of GLES functions: the system's or the driver's.
struct Gl {
// The :: is needed because the member hides the global function of the same name, whose type it
// takes.
#define GL_MEMBER(name) decltype(&::name) name = nullptr;
  GL_FUNCTIONS(GL_MEMBER)
#undef GL_MEMBER
  bool Load(void* handle) {
    bool all = true;
// &= does not short-circuit, so one missing name leaves its own pointer null and the rest are
// still looked up.
#define GL_LOAD(name) all &= (name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) != nullptr;
    GL_FUNCTIONS(GL_LOAD)
#undef GL_LOAD
    return all;
  }
};

const EGLint kConfigAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE};
const EGLint kContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
// Expected clear boxes in the tests spell this out as 64, so the two change together.
constexpr int kSize = 64;

// No destructor releases anything: pair Begin() with End() on the same thread, since a context is
// current per thread.
struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;

  // A pbuffer of `width` x `height` of the first config with `attribs`.
  bool Begin(const EGLint* attribs = kConfigAttribs, int width = kSize, int height = kSize) {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, hence the check on count.
    if (!eglInitialize(display, nullptr, nullptr) || !eglChooseConfig(display, attribs, &config, 1, &count) ||
        count != 1 || !eglBindAPI(EGL_OPENGL_ES_API)) {
      return false;
    }
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttribs);
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    return context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
           eglMakeCurrent(display, surface, surface, context);
  }
  void End() {
    // Unbinding comes first because EGL defers destroying whatever is still current. The display
    // stays initialized, as another thread's Context may share it.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, surface);
    eglDestroyContext(display, context);
  }
};

class HostGles : public ::testing::Test {
 protected:
  explicit HostGles(const std::string& properties = "debug.lum.binlog=1\n") : stage_(properties) {}
  void SetUp() override {
    // The slash makes dlopen take this path relative to the working directory instead of searching
    // for the library. RTLD_LOCAL keeps the driver's symbols from answering lookups meant for the
    // system's identically named ones.
    driver_ = dlopen("./lib/libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver_, nullptr) << dlerror();
    ASSERT_TRUE(through_.Load(driver_));
    system_ = dlopen(LUM_SYSTEM_GLES_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(system_, nullptr);
    ASSERT_TRUE(straight_.Load(system_));
  }
  void TearDown() override {
    // TearDown() also runs after a failed assertion in SetUp(), when either handle may still be
    // null.
    if (driver_ != nullptr) dlclose(driver_);
    if (system_ != nullptr) dlclose(system_);
  }

  HostStage stage_;
  void* driver_ = nullptr;
  void* system_ = nullptr;
  Gl through_;   // the driver's
  Gl straight_;  // the system's
};

const char kVertexShader[] =
    "#version 300 es\nlayout(location = 0) in vec2 p; void main() { gl_Position = vec4(p, 0, 1); }";
const char kFragmentShader[] =
    "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1, 0.5, 0, 1); }";

// A linked program of the given stages (by default an orange triangle's).
inline GLuint Program(const Gl& gl, std::initializer_list<std::pair<GLenum, const char*>> stages = {
                                 {GL_VERTEX_SHADER, kVertexShader}, {GL_FRAGMENT_SHADER, kFragmentShader}}) {
  GLuint program = gl.glCreateProgram();
  for (auto [type, source] : stages) {
    GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    gl.glAttachShader(program, shader);
    // This only marks the shader for deletion; it lives on while attached to the program.
    gl.glDeleteShader(shader);
  }
  gl.glLinkProgram(program);
  return program;
}

// Used as a client-side array, so it must outlive the draws. In a 64-pixel viewport -0.9 lands at
// (1 - 0.9) / 2 * 64 = 3.2 pixels, leaving the clear colour visible around the triangle.
const GLfloat kTriangle[] = {-0.9f, -0.9f, 0.9f, -0.9f, 0.0f, 0.9f};

// An X server of the test's own, on the display it picks.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server is told to report on descriptor 3. If the pipe's read end holds that number,
      // dup2 replaces only the child's copy.
      if (fds[1] != 3) dup2(fds[1], 3);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr);
      // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process, and closing the pipe gives the parent its EOF.
      _exit(127);
    }
    // With this copy of the write end open, read() would block forever after a failed start.
    close(fds[1]);
    // At most 15 of the 16 zeroed bytes are filled, so the text stays terminated: "99\n" becomes
    // ":99".
    char number[16] = {};
    // Xvfb writes its display number once it accepts clients; EOF if it failed.
    ssize_t got = pid_ > 0 ? read(fds[0], number, sizeof number - 1) : 0;
    close(fds[0]);
    if (got > 0) display_ = ":" + std::string(number, strcspn(number, "\n"));
  }
  ~Xvfb() {
    // After a failed pipe or fork pid_ is -1, which kill() would take as every process it may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  // Empty means no server came up, which callers must check before connecting.
  std::string display_;
};

}  // namespace lum_host_test
