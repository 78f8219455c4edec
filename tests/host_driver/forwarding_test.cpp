// The host driver's forwarding, export by export: each case runs once
// through the library (its exports, the table, the host driver) and once
// straight against the system EGL, from the same starting state, and the two
// runs must see the same results and the same EGL errors.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/host_driver/host_stage.h"

namespace lum_host_test {
namespace {

// The standard EGL exports; the vendor ones have no system counterpart.
#define HOST_TEST_FUNCTIONS(X)                                                                                     \
  X(eglGetError) X(eglGetDisplay) X(eglInitialize) X(eglTerminate) X(eglQueryString) X(eglGetConfigs)               \
  X(eglChooseConfig) X(eglGetConfigAttrib) X(eglCreateWindowSurface) X(eglCreatePbufferSurface)                     \
  X(eglCreatePixmapSurface) X(eglDestroySurface) X(eglQuerySurface) X(eglBindAPI) X(eglQueryAPI) X(eglWaitClient)   \
  X(eglReleaseThread) X(eglCreatePbufferFromClientBuffer) X(eglSurfaceAttrib) X(eglBindTexImage)                    \
  X(eglReleaseTexImage) X(eglSwapInterval) X(eglCreateContext) X(eglDestroyContext) X(eglMakeCurrent)               \
  X(eglGetCurrentContext) X(eglGetCurrentSurface) X(eglGetCurrentDisplay) X(eglQueryContext) X(eglWaitGL)           \
  X(eglWaitNative) X(eglSwapBuffers) X(eglCopyBuffers) X(eglGetProcAddress) X(eglCreateImageKHR)                    \
  X(eglDestroyImageKHR) X(eglSetBlobCacheFuncsANDROID) X(eglCreateSyncKHR) X(eglCreateSync64KHR)                   \
  X(eglDestroySyncKHR) X(eglClientWaitSyncKHR) X(eglWaitSyncKHR) X(eglSignalSyncKHR) X(eglGetSyncAttribKHR)         \
  X(eglDupNativeFenceFDANDROID) X(eglLockSurfaceKHR) X(eglUnlockSurfaceKHR) X(eglQuerySurface64KHR)                 \
  X(eglSetDamageRegionKHR)

// One pointer per listed export, typed from the EGL declaration itself. Both ways of filling it
// give the same type, so a case body runs unchanged on either. A name added to the list gets its
// field, its library address and its system lookup at once.
struct Egl {
#define HOST_TEST_FIELD(name) decltype(&::name) name;
  HOST_TEST_FUNCTIONS(HOST_TEST_FIELD)
#undef HOST_TEST_FIELD
};

// Takes the addresses the test binary is linked against, so calls through this table enter the
// library by its exports as a program's would.
Egl Through() {
  Egl egl;
#define HOST_TEST_EXPORT(name) egl.name = &::name;
  HOST_TEST_FUNCTIONS(HOST_TEST_EXPORT)
#undef HOST_TEST_EXPORT
  return egl;
}

// Looks each name up as an export of the system library first and asks its eglGetProcAddress for
// the rest, since extension functions are often not exported. A name unknown to both stays null
// and must not be called. The lookup function itself has to be an export, as it is used for the
// fallback.
Egl Straight() {
  void* handle = SystemEgl();
  auto getProcAddress = reinterpret_cast<decltype(&::eglGetProcAddress)>(dlsym(handle, "eglGetProcAddress"));
  Egl egl;
#define HOST_TEST_SYSTEM(name)                                                          \
  egl.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                 \
  if (egl.name == nullptr) egl.name = reinterpret_cast<decltype(&::name)>(getProcAddress(#name));
  HOST_TEST_FUNCTIONS(HOST_TEST_SYSTEM)
#undef HOST_TEST_SYSTEM
  return egl;
}

// The starting state of every run, made straight on the system EGL: the
// display initialised, an ES 2 context current on a 64x64 pbuffer.
struct Env {
  // These are the system's own handles. The bodies pass them to the library as they are, so a run
  // through the library works on objects that the library did not create.
  EGLDisplay display;
  EGLConfig config;
  EGLContext context;
  EGLSurface surface;
};

// EGL_RED_SIZE is a minimum, not an exact match, and EGL_SURFACE_TYPE is a mask of which the
// config must have at least the pbuffer bit.
const EGLint kConfigAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE, 8, EGL_NONE};
const EGLint kContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
const EGLint kPbufferAttribs[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
// Made-up handles that are not null, so they exercise the handle check and not the EGL_NO_DISPLAY
// or EGL_NO_SURFACE paths.
EGLDisplay const kBadDisplay = reinterpret_cast<EGLDisplay>(0x1234);
EGLSurface const kBadSurface = reinterpret_cast<EGLSurface>(0x5678);

// Called with the system's table for both runs, so that a fault in the library cannot disturb the
// starting state. The checks are EXPECT and not ASSERT because ASSERT needs a function returning
// void; callers therefore test the context themselves where it matters.
Env MakeEnv(const Egl& egl) {
  Env env{};
  env.display = egl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EXPECT_TRUE(egl.eglInitialize(env.display, nullptr, nullptr));
  EGLint count = 0;
  EXPECT_TRUE(egl.eglChooseConfig(env.display, kConfigAttribs, &env.config, 1, &count));
  egl.eglBindAPI(EGL_OPENGL_ES_API);
  env.context = egl.eglCreateContext(env.display, env.config, EGL_NO_CONTEXT, kContextAttribs);
  env.surface = egl.eglCreatePbufferSurface(env.display, env.config, kPbufferAttribs);
  EXPECT_TRUE(egl.eglMakeCurrent(env.display, env.surface, env.surface, env.context));
  // Reading the error resets it to EGL_SUCCESS, so nothing from the set-up shows in the first
  // error a case records.
  egl.eglGetError();
  return env;
}

// Releases the context before destroying, because EGL puts off the destruction of a surface or
// context that is still current. The display stays initialised for the next run. Some bodies have
// already undone part of the state, so whatever error these calls leave is read and dropped.
void EndEnv(const Egl& egl, const Env& env) {
  egl.eglMakeCurrent(env.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  egl.eglDestroySurface(env.display, env.surface);
  egl.eglDestroyContext(env.display, env.context);
  egl.eglGetError();
}

// What a run saw: results (handles as set or not) and errors, in order.
struct Seen {
  // The table the run uses, so errors are read the same way the calls were made. It is a
  // reference: the table must outlive this object.
  const Egl& egl;
  std::vector<long long> seen;
  void Value(long long value) { seen.push_back(value); }
  // Records presence only, as 1 or 0. An object created in each run may get a different address
  // each time, which would make equal behaviour look different.
  void Handle(const void* handle) { seen.push_back(handle != nullptr); }
  // A null text adds a single 0, while an empty one adds 1 and a hash, so the two cannot be
  // confused. The hashes are comparable because both runs happen in one process.
  void Text(const char* text) {
    seen.push_back(text != nullptr);
    if (text != nullptr) seen.push_back(static_cast<long long>(std::hash<std::string>()(text)));
  }
  // Reading also clears the error, so a second call in a row records what the first one left
  // behind.
  void Error() { seen.push_back(egl.eglGetError()); }
};

// The body must make the same calls whichever table it is given and must record at least one
// value. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct Case {
  const char* name;
  std::function<void(const Egl&, const Env&, Seen&)> body;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The system calls that make the error of each case's starting point.
void FailOnce(const Egl& egl) { egl.eglInitialize(kBadDisplay, nullptr, nullptr); }

// Results and errors are recorded in call order, so the index of a difference between two runs
// leads to the call behind it. The value 0x7FFF serves throughout as a token that EGL should not
// know.
const Case kCases[] = {
    {"eglGetError", [](const Egl& e, const Env&, Seen& r) {
       // The first read should give the planted EGL_BAD_DISPLAY and the second EGL_SUCCESS, which
       // shows that the error is handed over once and then cleared.
       FailOnce(e);
       r.Error();
       r.Error();
     }},
    {"eglGetDisplay", [](const Egl& e, const Env& env, Seen& r) {
       // Compared with the system's handle and not just tested for null: the library must return
       // the very same display, or handles could not be mixed between the two.
       r.Value(e.eglGetDisplay(EGL_DEFAULT_DISPLAY) == env.display);
       r.Error();
     }},
    {"eglInitialize", [](const Egl& e, const Env& env, Seen& r) {
       EGLint major = 0, minor = 0;
       // The display is already initialised by MakeEnv. EGL allows this again and still reports
       // the version.
       r.Value(e.eglInitialize(env.display, &major, &minor));
       // Packs the version into one value: 1.5 is recorded as 105.
       r.Value(major * 100 + minor);
       r.Error();
       r.Value(e.eglInitialize(kBadDisplay, &major, &minor));
       r.Error();
     }},
    {"eglTerminate", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglTerminate(kBadDisplay));
       r.Error();
       r.Value(e.eglTerminate(env.display));
       r.Error();
       // Brings the shared display back up after the real termination above, so that EndEnv and
       // the cases that follow find it initialised.
       r.Value(e.eglInitialize(env.display, nullptr, nullptr));
     }},
    {"eglQueryString", [](const Egl& e, const Env& env, Seen& r) {
       for (EGLint name : {EGL_VENDOR, EGL_VERSION, EGL_EXTENSIONS, EGL_CLIENT_APIS}) {
         r.Text(e.eglQueryString(env.display, name));
         r.Error();
       }
       // With no display this asks for the client extensions, which an EGL without
       // EGL_EXT_client_extensions refuses. Its error is not read on its own; the read below
       // follows the unknown name.
       r.Text(e.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS));
       r.Text(e.eglQueryString(env.display, 0x7FFF));
       r.Error();
     }},
    {"eglGetConfigs", [](const Egl& e, const Env& env, Seen& r) {
       EGLint count = 0;
       // With a null array the call only reports how many configs there are, which sizes the
       // vector for the second call.
       r.Value(e.eglGetConfigs(env.display, nullptr, 0, &count));
       std::vector<EGLConfig> configs(static_cast<size_t>(count));
       EGLint got = 0;
       r.Value(e.eglGetConfigs(env.display, configs.data(), count, &got));
       r.Value(got);
       // Configs belong to the display and are not created per run, so their handle values are
       // expected to match and are recorded in full.
       for (EGLConfig config : configs) r.Value(reinterpret_cast<intptr_t>(config));
       r.Value(e.eglGetConfigs(env.display, nullptr, 0, nullptr));
       r.Error();
     }},
    {"eglChooseConfig", [](const Egl& e, const Env& env, Seen& r) {
       EGLConfig configs[64];
       EGLint count = 0;
       // The call writes at most 64 configs and sets the count to the number written, so the loop
       // stays inside the array. Should it fail, the count is still 0 and the loop does nothing.
       r.Value(e.eglChooseConfig(env.display, kConfigAttribs, configs, 64, &count));
       r.Value(count);
       for (EGLint i = 0; i < count; ++i) r.Value(reinterpret_cast<intptr_t>(configs[i]));
       const EGLint bad[] = {0x7FFF, 1, EGL_NONE};
       r.Value(e.eglChooseConfig(env.display, bad, configs, 64, &count));
       r.Error();
     }},
    {"eglGetConfigAttrib", [](const Egl& e, const Env& env, Seen& r) {
       for (EGLint attribute : {EGL_BUFFER_SIZE, EGL_RED_SIZE, EGL_DEPTH_SIZE, EGL_CONFIG_ID, EGL_SURFACE_TYPE,
                                EGL_RENDERABLE_TYPE, EGL_NATIVE_VISUAL_ID, 0x7FFF}) {
         // A marker that stays in place when the call fails without writing. Recording it
         // afterwards shows whether the library touches the output where the system does not.
         EGLint value = -7;
         r.Value(e.eglGetConfigAttrib(env.display, env.config, attribute, &value));
         r.Value(value);
         r.Error();
       }
     }},
    {"eglCreateWindowSurface", [](const Egl& e, const Env& env, Seen& r) {
       // No real window is used, so what is compared here is how the call answers a window of 0.
       r.Handle(e.eglCreateWindowSurface(env.display, env.config, 0, nullptr));
       r.Error();
     }},
    {"eglCreatePbufferSurface", [](const Egl& e, const Env& env, Seen& r) {
       EGLSurface surface = e.eglCreatePbufferSurface(env.display, env.config, kPbufferAttribs);
       r.Handle(surface);
       r.Error();
       EGLint width = 0;
       // The size is read back before the surface is destroyed; kPbufferAttribs asks for a width
       // of 64.
       r.Value(e.eglQuerySurface(env.display, surface, EGL_WIDTH, &width));
       r.Value(width);
       r.Value(e.eglDestroySurface(env.display, surface));
       // A negative width is an error by the EGL specification, so this compares the refusal.
       const EGLint bad[] = {EGL_WIDTH, -1, EGL_NONE};
       r.Handle(e.eglCreatePbufferSurface(env.display, env.config, bad));
       r.Error();
     }},
    {"eglCreatePixmapSurface", [](const Egl& e, const Env& env, Seen& r) {
       r.Handle(e.eglCreatePixmapSurface(env.display, env.config, 0, nullptr));
       r.Error();
     }},
    {"eglDestroySurface", [](const Egl& e, const Env& env, Seen& r) {
       // Uses a surface of its own, because the one in env is current and EndEnv still needs it.
       EGLSurface surface = e.eglCreatePbufferSurface(env.display, env.config, kPbufferAttribs);
       r.Value(e.eglDestroySurface(env.display, surface));
       r.Error();
       r.Value(e.eglDestroySurface(env.display, kBadSurface));
       r.Error();
     }},
    {"eglQuerySurface", [](const Egl& e, const Env& env, Seen& r) {
       for (EGLint attribute : {EGL_WIDTH, EGL_HEIGHT, EGL_CONFIG_ID, EGL_RENDER_BUFFER, 0x7FFF}) {
         EGLint value = -7;
         r.Value(e.eglQuerySurface(env.display, env.surface, attribute, &value));
         r.Value(value);
         r.Error();
       }
     }},
    {"eglBindAPI", [](const Egl& e, const Env&, Seen& r) {
       r.Value(e.eglBindAPI(0x7FFF));
       r.Error();
       // Also leaves OpenGL ES as the bound API, as MakeEnv set it.
       r.Value(e.eglBindAPI(EGL_OPENGL_ES_API));
       r.Error();
     }},
    {"eglQueryAPI", [](const Egl& e, const Env&, Seen& r) {
       // Plants an error first, so the read below tells whether the call keeps or resets it.
       // Starting from EGL_SUCCESS, both behaviours would look the same.
       FailOnce(e);
       r.Value(e.eglQueryAPI());
       r.Error();
     }},
    {"eglWaitClient", [](const Egl& e, const Env& env, Seen& r) {
       FailOnce(e);
       r.Value(e.eglWaitClient());
       r.Error();
       e.eglMakeCurrent(env.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
       // Planted again, since the successful eglMakeCurrent above has reset the error.
       FailOnce(e);
       r.Value(e.eglWaitClient());  // no context current: the error stays
       r.Error();
     }},
    {"eglReleaseThread", [](const Egl& e, const Env&, Seen& r) {
       FailOnce(e);
       // Releasing the thread drops the current context and resets the thread's error, so the two
       // records below show both effects. EndEnv then runs with nothing current.
       r.Value(e.eglReleaseThread());
       r.Error();
       r.Handle(e.eglGetCurrentContext());
     }},
    {"eglCreatePbufferFromClientBuffer", [](const Egl& e, const Env& env, Seen& r) {
       r.Handle(e.eglCreatePbufferFromClientBuffer(env.display, EGL_OPENVG_IMAGE, nullptr, env.config, nullptr));
       r.Error();
     }},
    {"eglSurfaceAttrib", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglSurfaceAttrib(env.display, env.surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED));
       r.Error();
       r.Value(e.eglSurfaceAttrib(env.display, env.surface, 0x7FFF, 0));
       r.Error();
     }},
    {"eglBindTexImage", [](const Egl& e, const Env& env, Seen& r) {
       // The pbuffer was made without a texture format, so EGL cannot bind it as a texture and the
       // refusal is what gets compared.
       r.Value(e.eglBindTexImage(env.display, env.surface, EGL_BACK_BUFFER));
       r.Error();
     }},
    {"eglReleaseTexImage", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglReleaseTexImage(env.display, env.surface, EGL_BACK_BUFFER));
       r.Error();
     }},
    {"eglSwapInterval", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglSwapInterval(env.display, 1));
       r.Error();
       r.Value(e.eglSwapInterval(kBadDisplay, 1));
       r.Error();
     }},
    {"eglCreateContext", [](const Egl& e, const Env& env, Seen& r) {
       // Shares objects with the current context, so the library has to pass on a share context
       // that it did not create.
       EGLContext context = e.eglCreateContext(env.display, env.config, env.context, kContextAttribs);
       r.Handle(context);
       r.Error();
       EGLint version = 0;
       e.eglQueryContext(env.display, context, EGL_CONTEXT_CLIENT_VERSION, &version);
       r.Value(version);
       e.eglDestroyContext(env.display, context);
       const EGLint bad[] = {0x7FFF, 1, EGL_NONE};
       r.Handle(e.eglCreateContext(env.display, env.config, EGL_NO_CONTEXT, bad));
       r.Error();
     }},
    {"eglDestroyContext", [](const Egl& e, const Env& env, Seen& r) {
       EGLContext context = e.eglCreateContext(env.display, env.config, EGL_NO_CONTEXT, kContextAttribs);
       r.Value(e.eglDestroyContext(env.display, context));
       r.Error();
       r.Value(e.eglDestroyContext(env.display, reinterpret_cast<EGLContext>(0x9abc)));
       r.Error();
     }},
    {"eglMakeCurrent", [](const Egl& e, const Env& env, Seen& r) {
       EGLContext context = e.eglCreateContext(env.display, env.config, EGL_NO_CONTEXT, kContextAttribs);
       r.Value(e.eglMakeCurrent(env.display, env.surface, env.surface, context));
       r.Error();
       r.Value(e.eglGetCurrentContext() == context);
       // A failed call should leave the earlier binding alone. The context made above therefore
       // stays current until the next call restores the one from env.
       r.Value(e.eglMakeCurrent(env.display, kBadSurface, kBadSurface, context));
       r.Error();
       // Put back before the destroy below, which would otherwise be put off while the context is
       // current, and so that the case ends as it began.
       r.Value(e.eglMakeCurrent(env.display, env.surface, env.surface, env.context));
       e.eglDestroyContext(env.display, context);
     }},
    {"eglGetCurrentContext", [](const Egl& e, const Env& env, Seen& r) {
       FailOnce(e);
       r.Value(e.eglGetCurrentContext() == env.context);
       r.Error();
     }},
    {"eglGetCurrentSurface", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglGetCurrentSurface(EGL_DRAW) == env.surface);
       r.Value(e.eglGetCurrentSurface(EGL_READ) == env.surface);
       // A selector that is neither EGL_DRAW nor EGL_READ should give no surface and an error.
       r.Handle(e.eglGetCurrentSurface(0x7FFF));
       r.Error();
     }},
    {"eglGetCurrentDisplay", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglGetCurrentDisplay() == env.display);
       r.Error();
     }},
    {"eglQueryContext", [](const Egl& e, const Env& env, Seen& r) {
       for (EGLint attribute : {EGL_CONFIG_ID, EGL_CONTEXT_CLIENT_TYPE, EGL_CONTEXT_CLIENT_VERSION, EGL_RENDER_BUFFER,
                                0x7FFF}) {
         EGLint value = -7;
         r.Value(e.eglQueryContext(env.display, env.context, attribute, &value));
         r.Value(value);
         r.Error();
       }
     }},
    {"eglWaitGL", [](const Egl& e, const Env& env, Seen& r) {
       FailOnce(e);
       r.Value(e.eglWaitGL());
       r.Error();
       // Repeats the check with no context current, where the wait has nothing to wait for and may
       // treat the planted error differently.
       e.eglMakeCurrent(env.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
       FailOnce(e);
       r.Value(e.eglWaitGL());
       r.Error();
     }},
    {"eglWaitNative", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglWaitNative(EGL_CORE_NATIVE_ENGINE));
       r.Error();
       e.eglMakeCurrent(env.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
       FailOnce(e);
       r.Value(e.eglWaitNative(EGL_CORE_NATIVE_ENGINE));
       r.Error();
     }},
    {"eglSwapBuffers", [](const Egl& e, const Env& env, Seen& r) {
       // Swapping a pbuffer has no visible effect in EGL, so this compares the result and error
       // alone.
       r.Value(e.eglSwapBuffers(env.display, env.surface));
       r.Error();
       r.Value(e.eglSwapBuffers(env.display, kBadSurface));
       r.Error();
     }},
    {"eglCopyBuffers", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglCopyBuffers(env.display, env.surface, 0));
       r.Error();
     }},
    {"eglGetProcAddress", [](const Egl& e, const Env&, Seen& r) {
       // What the system has is there both ways; through the library the
       // standard functions are the library's own exports, the EGL rest the
       // system's very functions.
       // GLES functions are the driver's (host_gles_test), present where the
       // system has them.
       for (const char* name : {"eglCreateImageKHR", "eglCreateSyncKHR", "eglNoSuchFunction", "glNoSuchFunction",
                                "eglLockSurfaceKHR", "glClear", "glGetString"}) {
         // Presence only, because the library may return its own function where the system returns
         // another address.
         r.Handle(reinterpret_cast<void*>(e.eglGetProcAddress(name)));
       }
       for (const char* name : {"eglGetPlatformDisplay"}) {
         // Recorded by address: for this name the library must return the system's own pointer.
         r.Value(reinterpret_cast<intptr_t>(e.eglGetProcAddress(name)));
       }
       r.Error();
     }},
    {"eglCreateImageKHR", [](const Egl& e, const Env& env, Seen& r) {
       GLuint texture = 0;
       // The texture is made with the system's GL in the current context, bypassing the library,
       // so that only the EGL calls differ between the runs. It needs storage before an image can
       // be made from it.
       LUM_SYSTEM_GL(glGenTextures)(1, &texture);
       LUM_SYSTEM_GL(glBindTexture)(GL_TEXTURE_2D, texture);
       LUM_SYSTEM_GL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       EGLImageKHR image = e.eglCreateImageKHR(env.display, env.context, EGL_GL_TEXTURE_2D_KHR,
                                               reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(texture)),
                                               nullptr);
       r.Handle(image);
       r.Error();
       // The image goes before its source texture, which is deleted at the end of the case.
       r.Value(e.eglDestroyImageKHR(env.display, image));
       r.Error();
       r.Handle(e.eglCreateImageKHR(env.display, env.context, 0x7FFF, nullptr, nullptr));
       r.Error();
       LUM_SYSTEM_GL(glDeleteTextures)(1, &texture);
     }},
    {"eglDestroyImageKHR", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglDestroyImageKHR(env.display, reinterpret_cast<EGLImageKHR>(0x4321)));
       r.Error();
     }},
    {"eglSetBlobCacheFuncsANDROID", [](const Egl& e, const Env& env, Seen& r) {
       // The function returns nothing, so the error is the only trace of how it takes null
       // callbacks.
       e.eglSetBlobCacheFuncsANDROID(env.display, nullptr, nullptr);
       r.Error();
     }},
    {"eglCreateSyncKHR", [](const Egl& e, const Env& env, Seen& r) {
       EGLSyncKHR sync = e.eglCreateSyncKHR(env.display, EGL_SYNC_FENCE_KHR, nullptr);
       r.Handle(sync);
       r.Error();
       EGLint value = 0;
       r.Value(e.eglGetSyncAttribKHR(env.display, sync, EGL_SYNC_TYPE_KHR, &value));
       r.Value(value);
       // The flush bit sends the fence to the GPU before waiting. Without it, a wait with no time
       // limit might never end.
       r.Value(e.eglClientWaitSyncKHR(env.display, sync, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR));
       r.Value(e.eglWaitSyncKHR(env.display, sync, 0));
       // Signalling by hand is meant for reusable syncs; a fence sync should be refused. The error
       // read next belongs to this call.
       r.Value(e.eglSignalSyncKHR(env.display, sync, EGL_SIGNALED_KHR));
       r.Error();
       // This sync was not created as a native fence, so there should be no file descriptor to
       // duplicate.
       r.Value(e.eglDupNativeFenceFDANDROID(env.display, sync));
       r.Error();
       r.Value(e.eglDestroySyncKHR(env.display, sync));
       r.Error();
       r.Handle(e.eglCreateSyncKHR(env.display, 0x7FFF, nullptr));
       r.Error();
     }},
    {"eglCreateSync64KHR", [](const Egl& e, const Env& env, Seen& r) {
       EGLSyncKHR sync = e.eglCreateSync64KHR(env.display, EGL_SYNC_FENCE_KHR, nullptr);
       r.Handle(sync);
       r.Error();
       r.Value(e.eglDestroySyncKHR(env.display, sync));
     }},
    {"eglDestroySyncKHR", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglDestroySyncKHR(env.display, reinterpret_cast<EGLSyncKHR>(0x4321)));
       r.Error();
     }},
    {"eglClientWaitSyncKHR", [](const Egl& e, const Env& env, Seen& r) {
       // The sync handle is made up, and the timeout is 1 nanosecond, so the case does not hang
       // even if the wait is attempted.
       r.Value(e.eglClientWaitSyncKHR(env.display, reinterpret_cast<EGLSyncKHR>(0x4321), 0, 1));
       r.Error();
     }},
    {"eglWaitSyncKHR", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglWaitSyncKHR(env.display, reinterpret_cast<EGLSyncKHR>(0x4321), 0));
       r.Error();
     }},
    {"eglSignalSyncKHR", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglSignalSyncKHR(env.display, reinterpret_cast<EGLSyncKHR>(0x4321), EGL_SIGNALED_KHR));
       r.Error();
     }},
    {"eglGetSyncAttribKHR", [](const Egl& e, const Env& env, Seen& r) {
       EGLint value = -7;
       r.Value(e.eglGetSyncAttribKHR(env.display, reinterpret_cast<EGLSyncKHR>(0x4321), EGL_SYNC_TYPE_KHR, &value));
       r.Value(value);
       r.Error();
     }},
    {"eglDupNativeFenceFDANDROID", [](const Egl& e, const Env& env, Seen& r) {
       r.Value(e.eglDupNativeFenceFDANDROID(env.display, reinterpret_cast<EGLSyncKHR>(0x4321)));
       r.Error();
     }},
    {"eglSetDamageRegionKHR", [](const Egl& e, const Env& env, Seen& r) {
       // One rectangle as x, y, width and height. The last argument counts rectangles, not
       // integers.
       EGLint rect[] = {0, 0, 8, 8};
       r.Value(e.eglSetDamageRegionKHR(env.display, env.surface, rect, 1));
       r.Error();
     }},
};

class HostForwarding : public ::testing::TestWithParam<Case> {};

// Runs the body through the library first, then on the system, each with a fresh Env that is ended
// before the next begins. Nothing one run creates in its Env is therefore carried into the other.
TEST_P(HostForwarding, SameResultsAndErrorsAsTheSystemEgl) {
  HostStage stage;
  const Egl straight = Straight();
  const Egl through = Through();
  // Stops here if the lookup failed, since MakeEnv calls through these pointers without checking
  // them.
  ASSERT_NE(straight.eglGetDisplay, nullptr);

  const Env throughEnv = MakeEnv(straight);
  ASSERT_NE(throughEnv.context, EGL_NO_CONTEXT);
  Seen throughRun{through, {}};
  GetParam().body(through, throughEnv, throughRun);
  EndEnv(straight, throughEnv);
  // Equal results would prove nothing if the library had answered without its driver, so this is
  // checked before the straight run. The eglReleaseThread case is excused from this check but not
  // from the comparison.
  ASSERT_TRUE(stage.DriverMapped() || strcmp(GetParam().name, "eglReleaseThread") == 0)
      << "the calls did not reach the host driver";

  const Env straightEnv = MakeEnv(straight);
  Seen straightRun{straight, {}};
  GetParam().body(straight, straightEnv, straightRun);
  EndEnv(straight, straightEnv);

  // Compares the lengths too, so a run that recorded more or fewer values fails as well.
  EXPECT_EQ(throughRun.seen, straightRun.seen);
  // Keeps a body that records nothing from passing by comparing two empty lists.
  EXPECT_FALSE(throughRun.seen.empty());
}

// Uses the case's name as the suffix in place of an index, so a single export can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(EveryStandardExport, HostForwarding, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The three functions the system EGL lacks: their slots stay null, so the
// library answers with its fallback and leaves the thread's error alone.
TEST(HostForwardingMissing, FunctionsTheSystemLacksGiveTheLibraryFallback) {
  HostStage stage;
  const Egl straight = Straight();
  // Null here means that neither the export lookup nor the system's eglGetProcAddress found the
  // name, which the expectations below depend on.
  EXPECT_EQ(straight.eglLockSurfaceKHR, nullptr);
  EXPECT_EQ(straight.eglUnlockSurfaceKHR, nullptr);
  EXPECT_EQ(straight.eglQuerySurface64KHR, nullptr);
  const Env env = MakeEnv(straight);
  // Plants EGL_BAD_DISPLAY on the system side. Reading it back through the library after the three
  // calls shows that none of them reset or replaced it.
  FailOnce(straight);
  EGLAttribKHR value = 0;
  EXPECT_EQ(eglLockSurfaceKHR(env.display, env.surface, nullptr), EGL_FALSE);
  EXPECT_EQ(eglUnlockSurfaceKHR(env.display, env.surface), EGL_FALSE);
  EXPECT_EQ(eglQuerySurface64KHR(env.display, env.surface, EGL_WIDTH, &value), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
  // Confirms that the host driver was loaded, so the fallbacks above come from empty slots and not
  // from a missing driver.
  ASSERT_TRUE(stage.DriverMapped());
  // The vendor slots have no counterpart on the host either.
  EXPECT_EQ(eglGpuPerfHintTAVR(1, 2, 3), 0);
  // Made after the error was read, so this checks the return value of the fallback and not its
  // effect on the error.
  EXPECT_EQ(eglImageAcquireInternal(1, 2, 3), EGL_BAD_PARAMETER);
  EndEnv(straight, env);
}

}  // namespace
}  // namespace lum_host_test
