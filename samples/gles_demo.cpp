// lum_gles_demo: a small EGL + OpenGL ES 2 client. It renders a few frames of
// a turning triangle into a pbuffer on the surfaceless platform, swaps after
// each, and writes the last frame as a PNG.
//
//   lum_gles_demo OUTPUT.png [FRAMES]
//
// It links the system's libEGL and libGLESv2 like any client; `./run demo`
// runs it with libLUMEGL_talven.so loaded in their place (a libEGL.so.1 link
// on LD_LIBRARY_PATH), so every EGL call goes through the library and the
// host driver, and its libGLESv2.so.2 is the host driver too (a link in the
// device root), so its GLES calls are the driver's. One call fails on purpose
// (a surface query with an unknown attribute), which the driver turns into a
// KHR debug message. At the end it lists its calls and which of them the
// driver records in the binary log.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;

const char kVertexShader[] =
    "attribute vec2 position;\n"
    "attribute vec3 color;\n"
    "uniform float angle;\n"
    "varying vec3 vColor;\n"
    "void main() {\n"
    "  float c = cos(angle), s = sin(angle);\n"
    "  gl_Position = vec4(c * position.x - s * position.y, s * position.x + c * position.y, 0.0, 1.0);\n"
    "  vColor = color;\n"
    "}\n";
const char kFragmentShader[] =
    "precision mediump float;\n"
    "varying vec3 vColor;\n"
    "void main() { gl_FragColor = vec4(vColor, 1.0); }\n";

int Fail(const char* what) {
  fprintf(stderr, "lum_gles_demo: %s failed (EGL error 0x%04X, GL error 0x%04X)\n", what, eglGetError(),
          glGetError());
  return 1;
}

GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "lum_gles_demo: shader: %s\n", log);
    return 0;
  }
  return shader;
}

// The calls of the demo, in the order of a frame and of the whole run.
const char* const kSetUpCalls[] = {"eglGetDisplay", "eglInitialize", "eglChooseConfig", "eglBindAPI",
                                   "eglCreateContext", "eglCreatePbufferSurface", "eglMakeCurrent",
                                   "eglQuerySurface", "glCreateProgram", "glCreateShader", "glShaderSource",
                                   "glCompileShader", "glAttachShader", "glBindAttribLocation", "glLinkProgram",
                                   "glUseProgram", "glVertexAttribPointer", "glEnableVertexAttribArray",
                                   "glViewport"};
const char* const kFrameCalls[] = {"glClearColor", "glClear", "glUniform1f", "glDrawArrays", "glReadPixels",
                                   "eglSwapBuffers"};
const char* const kEndCalls[] = {"eglWaitClient", "glGetError", "eglMakeCurrent", "eglDestroySurface",
                                 "eglDestroyContext", "eglTerminate", "eglReleaseThread"};

// Which calls the host driver records, asked of the driver itself (it is the
// GLES library here); nothing when the demo runs straight on the system.
void PrintRecordedCalls() {
  using Records = int (*)(const char*);
  auto records = reinterpret_cast<Records>(dlsym(RTLD_DEFAULT, "LumHostDriverRecordsCall"));
  if (records == nullptr) {
    printf("lum_gles_demo: not running on the host driver; nothing is recorded\n");
    return;
  }
  const struct {
    const char* title;
    const char* const* calls;
    size_t count;
  } groups[] = {{"set-up", kSetUpCalls, sizeof kSetUpCalls / sizeof *kSetUpCalls},
                {"each frame (glReadPixels in the last only)", kFrameCalls, sizeof kFrameCalls / sizeof *kFrameCalls},
                {"end", kEndCalls, sizeof kEndCalls / sizeof *kEndCalls}};
  printf("lum_gles_demo: its calls, [recorded] where the host driver records them in the binary log\n");
  for (const auto& group : groups) {
    printf("  %s:", group.title);
    for (size_t i = 0; i < group.count; ++i) {
      printf(" %s%s", group.calls[i], records(group.calls[i]) ? " [recorded]" : "");
    }
    printf("\n");
  }
  printf("  and every EGL call that fails, as a KHR message (here the eglQuerySurface)\n");
}

bool WritePng(const char* path, const std::vector<unsigned char>& rgba) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // GL's rows run bottom to top.
  for (int y = kHeight - 1; y >= 0; --y) png_write_row(png, &rgba[static_cast<size_t>(y) * kWidth * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lum_gles_demo OUTPUT.png [FRAMES]\n");
    return 2;
  }
  const int frames = argc > 2 ? atoi(argv[2]) : 4;
  // Headless: Mesa's surfaceless platform, unless the caller chose another.
  setenv("EGL_PLATFORM", "surfaceless", 0);

  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return Fail("eglInitialize");
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                  EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) return Fail("eglChooseConfig");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return Fail("eglBindAPI");
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return Fail("eglCreateContext");
  const EGLint surfaceAttribs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (surface == EGL_NO_SURFACE) return Fail("eglCreatePbufferSurface");
  if (!eglMakeCurrent(display, surface, surface, context)) return Fail("eglMakeCurrent");

  EGLint ignored = 0;
  if (!eglQuerySurface(display, surface, 0x7FFF, &ignored)) eglGetError();  // fails on purpose, see above

  GLuint program = glCreateProgram();
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (vs == 0 || fs == 0) return 1;
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "color");
  glLinkProgram(program);
  glUseProgram(program);
  const GLint angle = glGetUniformLocation(program, "angle");
  const GLfloat positions[] = {0.0f, 0.8f, -0.7f, -0.5f, 0.7f, -0.5f};
  const GLfloat colors[] = {1.0f, 0.2f, 0.2f, 0.2f, 1.0f, 0.2f, 0.2f, 0.3f, 1.0f};
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, colors);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glViewport(0, 0, kWidth, kHeight);

  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int frame = 0; frame < frames; ++frame) {
    glClearColor(0.08f, 0.08f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform1f(angle, 0.35f * static_cast<float>(frame));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (frame == frames - 1) glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (!eglSwapBuffers(display, surface)) return Fail("eglSwapBuffers");
  }
  eglWaitClient();
  if (glGetError() != GL_NO_ERROR) return Fail("rendering");

  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  eglTerminate(display);
  eglReleaseThread();

  if (!WritePng(argv[1], pixels)) {
    fprintf(stderr, "lum_gles_demo: cannot write %s\n", argv[1]);
    return 1;
  }
  printf("lum_gles_demo: EGL %d.%d, %d frames of %dx%d, last frame in %s\n", major, minor, frames, kWidth, kHeight,
         argv[1]);
  PrintRecordedCalls();
  return 0;
}
