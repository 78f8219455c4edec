// lum_gles_demo: a small EGL + OpenGL ES client. Each frame renders as a
// small real program does: a scene of three turning triangles into a
// framebuffer object with a colour texture and a depth buffer, that texture
// on two turning squares in a multisampled framebuffer object of the window's
// size, resolved into the window with glBlitFramebuffer, and four small
// copies of the texture drawn over it. The window is a pbuffer on the
// surfaceless platform (headless); each frame ends with a swap, and the last
// one is written as a PNG.
//
//   lum_gles_demo OUTPUT.png [FRAMES]
//
// With the host driver's GMEM budget (1 MiB) and draw threshold (4), its log
// shows a frame's three passes with their reasons: the scene direct (one bin,
// few draws), the multisampled pass direct (few draws, far over budget), the
// window binned (2x2 bins), the first two ended by the switch of framebuffer,
// the resolve counted in the window's pass. Without GLES 3 (no multisampled
// renderbuffers, no blit), or when the system refuses the resolve, it draws
// the squares on the window straight and says so.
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
#include <GLES3/gl3.h>
#include <dlfcn.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The window: 1280x720 RGBA8 is 3.5 MiB, over the 1 MiB budget.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The scene's texture: 256x256 RGBA8 and 16-bit depth, 384 KiB, one bin.
constexpr int kSceneSize = 256;
constexpr int kSamples = 4;

// The scene: a triangle turned by `angle`, sloped in depth by `tilt` so that
// the three of a frame cut through each other.
const char kSceneVertexShader[] =
    "attribute vec2 position;\n"
    "attribute vec3 color;\n"
    "uniform float angle;\n"
    "uniform float tilt;\n"
    "varying vec3 vColor;\n"
    "void main() {\n"
    "  float c = cos(angle), s = sin(angle);\n"
    "  vec2 p = vec2(c * position.x - s * position.y, s * position.x + c * position.y);\n"
    "  gl_Position = vec4(p, tilt * p.x, 1.0);\n"
    "  vColor = color;\n"
    "}\n";
const char kSceneFragmentShader[] =
    "precision mediump float;\n"
    "varying vec3 vColor;\n"
    "void main() { gl_FragColor = vec4(vColor, 1.0); }\n";

// A textured square: centre in pixels, half its side (radius) in pixels, turned by
// `angle`, on a target of `target` pixels.
const char kQuadVertexShader[] =
    "attribute vec2 position;\n"
    "uniform vec2 center;\n"
    "uniform float radius;\n"
    "uniform float angle;\n"
    "uniform vec2 target;\n"
    "varying vec2 vUv;\n"
    "void main() {\n"
    "  float c = cos(angle), s = sin(angle);\n"
    "  vec2 p = radius * vec2(c * position.x - s * position.y, s * position.x + c * position.y);\n"
    "  gl_Position = vec4((center + p) / target * 2.0 - 1.0, 0.0, 1.0);\n"
    "  vUv = position * 0.5 + 0.5;\n"
    "}\n";
const char kQuadFragmentShader[] =
    "precision mediump float;\n"
    "uniform sampler2D image;\n"
    "varying vec2 vUv;\n"
    "void main() { gl_FragColor = texture2D(image, vUv); }\n";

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

// A program of two stages with `position` at 0 and `color` at 1; 0 on failure.
GLuint Link(const char* vertex, const char* fragment) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
  if (vs == 0 || fs == 0) return 0;
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "position");
  glBindAttribLocation(program, 1, "color");
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok ? program : 0;
}

// The calls of the demo, in the order of a frame and of the whole run.
const char* const kSetUpCalls[] = {
    "eglGetDisplay", "eglInitialize", "eglChooseConfig", "eglBindAPI", "eglCreateContext",
    "eglCreatePbufferSurface", "eglMakeCurrent", "eglQuerySurface", "glCreateProgram", "glCreateShader",
    "glShaderSource", "glCompileShader", "glAttachShader", "glBindAttribLocation", "glLinkProgram",
    "glGenTextures", "glBindTexture", "glTexParameteri", "glTexImage2D", "glGenRenderbuffers",
    "glBindRenderbuffer", "glRenderbufferStorage", "glRenderbufferStorageMultisample", "glGenFramebuffers",
    "glBindFramebuffer", "glFramebufferTexture2D", "glFramebufferRenderbuffer", "glCheckFramebufferStatus",
    "glEnableVertexAttribArray"};
const char* const kFrameCalls[] = {"glBindFramebuffer", "glViewport", "glClearColor", "glClear", "glEnable",
                                   "glUseProgram", "glVertexAttribPointer", "glUniform1f", "glUniform2f",
                                   "glDrawArrays", "glDisable", "glBlitFramebuffer", "glReadPixels",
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

// The textured-square program and where its uniforms are.
struct QuadProgram {
  GLuint program;
  GLint center, radius, angle, target;
  void Draw(float x, float y, float size, float turn) const {
    glUniform2f(center, x, y);
    glUniform1f(radius, size);
    glUniform1f(angle, turn);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
};

// The multisampled framebuffer object of the window's size, or 0 (with the
// reason) when the context cannot have one or cannot resolve it.
GLuint MultisampledTarget(int glesMajor, const char** why) {
  if (glesMajor < 3) {
    *why = "a GLES 2 context only";
    return 0;
  }
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (maxSamples < kSamples) {
    *why = "fewer than 4 samples";
    return 0;
  }
  GLuint renderbuffer = 0, fbo = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, kWidth, kHeight);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    *why = "no multisampled RGBA8 framebuffer";
    return 0;
  }
  return fbo;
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
  // GLES 3 where the system has it, else GLES 2. No depth buffer on the
  // window: only the scene's framebuffer object needs one.
  EGLConfig config;
  EGLint count = 0;
  int glesMajor = 3;
  for (; glesMajor >= 2; --glesMajor) {
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    glesMajor == 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8,
                                    EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 0,
                                    EGL_NONE};
    if (eglChooseConfig(display, configAttribs, &config, 1, &count) && count == 1) break;
  }
  if (glesMajor < 2) return Fail("eglChooseConfig");
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return Fail("eglBindAPI");
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, glesMajor, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return Fail("eglCreateContext");
  const EGLint surfaceAttribs[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  if (surface == EGL_NO_SURFACE) return Fail("eglCreatePbufferSurface");
  if (!eglMakeCurrent(display, surface, surface, context)) return Fail("eglMakeCurrent");

  EGLint ignored = 0;
  if (!eglQuerySurface(display, surface, 0x7FFF, &ignored)) eglGetError();  // fails on purpose, see above

  const GLuint sceneProgram = Link(kSceneVertexShader, kSceneFragmentShader);
  const GLuint quadProgramId = Link(kQuadVertexShader, kQuadFragmentShader);
  if (sceneProgram == 0 || quadProgramId == 0) return Fail("linking the shaders");
  const GLint sceneAngle = glGetUniformLocation(sceneProgram, "angle");
  const GLint sceneTilt = glGetUniformLocation(sceneProgram, "tilt");
  const QuadProgram quad{quadProgramId, glGetUniformLocation(quadProgramId, "center"),
                         glGetUniformLocation(quadProgramId, "radius"), glGetUniformLocation(quadProgramId, "angle"),
                         glGetUniformLocation(quadProgramId, "target")};
  glUseProgram(quad.program);
  glUniform1i(glGetUniformLocation(quad.program, "image"), 0);

  // The scene's framebuffer object: a colour texture it renders into and the
  // window samples, and a depth renderbuffer.
  GLuint sceneTexture = 0, sceneDepth = 0, sceneFbo = 0;
  glGenTextures(1, &sceneTexture);
  glBindTexture(GL_TEXTURE_2D, sceneTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSceneSize, kSceneSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenRenderbuffers(1, &sceneDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSceneSize, kSceneSize);
  glGenFramebuffers(1, &sceneFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneTexture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return Fail("the scene's framebuffer");

  const char* noResolve = nullptr;
  GLuint msaaFbo = MultisampledTarget(glesMajor, &noResolve);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (msaaFbo == 0) {
    printf("lum_gles_demo: %s: no multisampled pass and no resolve; the squares are drawn on the window\n",
           noResolve);
  }

  const GLfloat triangle[] = {0.0f, 0.8f, -0.7f, -0.5f, 0.7f, -0.5f};
  const GLfloat colors[] = {1.0f, 0.2f, 0.2f, 0.2f, 1.0f, 0.2f, 0.2f, 0.3f, 1.0f};
  const GLfloat square[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  glEnableVertexAttribArray(0);

  std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int frame = 0; frame < frames; ++frame) {
    const float t = static_cast<float>(frame);
    // Pass 1, the scene into its texture: cleared whole, so nothing loads.
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glViewport(0, 0, kSceneSize, kSceneSize);
    glClearColor(0.08f, 0.08f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(sceneProgram);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, triangle);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, colors);
    glEnableVertexAttribArray(1);
    for (int i = 0; i < 3; ++i) {
      glUniform1f(sceneAngle, 0.35f * t + 0.5236f * static_cast<float>(i));
      glUniform1f(sceneTilt, 0.6f * static_cast<float>(i - 1));
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisableVertexAttribArray(1);
    glDisable(GL_DEPTH_TEST);

    // Pass 2 (GLES 3): the texture on two turning squares, multisampled; the
    // bind ends the scene's pass.
    glUseProgram(quad.program);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, square);
    glUniform2f(quad.target, static_cast<float>(kWidth), static_cast<float>(kHeight));
    glBindTexture(GL_TEXTURE_2D, sceneTexture);
    auto bigSquares = [&] {
      quad.Draw(kWidth * 0.40f, kHeight * 0.5f, 250.0f, -0.12f * t);
      quad.Draw(kWidth * 0.75f, kHeight * 0.5f, 130.0f, 0.3f + 0.2f * t);
    };
    if (msaaFbo != 0) {
      glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
      glViewport(0, 0, kWidth, kHeight);
      glClearColor(0.12f, 0.14f, 0.22f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      bigSquares();
    }

    // Pass 3, the window: cleared whole first (no bin loads it), the
    // multisampled picture resolved into it, four small copies of the
    // texture over it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.12f, 0.14f, 0.22f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (msaaFbo != 0) {
      if (frame == 0 && glGetError() != GL_NO_ERROR) return Fail("rendering");
      glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo);
      glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      // A system may refuse to resolve into the window's format: then the
      // frames after this one draw the squares on the window.
      const GLenum refused = frame == 0 ? glGetError() : GL_NO_ERROR;
      if (refused != GL_NO_ERROR) {
        printf("lum_gles_demo: the resolve into the window failed (GL error 0x%04X): no multisampled pass and no "
               "resolve after the first frame; the squares are drawn on the window\n",
               refused);
        msaaFbo = 0;
        bigSquares();
      }
    } else {
      bigSquares();
    }
    for (int i = 0; i < 4; ++i) {
      quad.Draw(i % 2 == 0 ? 90.0f : kWidth - 90.0f, i < 2 ? 90.0f : kHeight - 90.0f, 70.0f, 0.0f);
    }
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
  printf("lum_gles_demo: EGL %d.%d, GLES %d, %d frames of %dx%d, last frame in %s\n", major, minor, glesMajor,
         frames, kWidth, kHeight, argv[1]);
  PrintRecordedCalls();
  return 0;
}
