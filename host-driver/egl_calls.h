// The EGL calls the host driver does more with than forward, one row each:
// the table's overrides (forward.cpp), which results are failures
// (forward.cpp), and the calls recorded in a context's binary log
// (driver.cpp, LumHostDriverRecordsCall) are all made from this list.
//
// X(name, own, fails, recorded, keepsError):
//   own         the driver's function in the slot, or HOST_FORWARDS (the
//               slot forwards unchanged)
//   fails       what result is a failure (forward.cpp, FailsWith): kZero
//               (EGL_FALSE, a null handle), kMinusOne, or kNothing (the
//               call cannot fail)
//   recorded    whether a context's binary log records the call
//   keepsError  a held error survives a success with no context current
//               (the system keeps its own error then)
// A slot not listed forwards, fails with kZero and is not recorded.
#pragma once

#define HOST_EGL_CALLS(X)                                                                         \
  X(eglGetError, HostGetError, kNothing, false, false)                                            \
  X(eglGetProcAddress, HostGetProcAddress, kNothing, false, false)                                \
  X(eglQueryAPI, HOST_FORWARDS, kNothing, false, false)                                           \
  X(eglGetCurrentContext, HOST_FORWARDS, kNothing, false, false)                                  \
  X(eglGetCurrentSurface, HOST_FORWARDS, kNothing, false, false)                                  \
  X(eglGetCurrentDisplay, HOST_FORWARDS, kNothing, false, false)                                  \
  X(eglSetBlobCacheFuncsANDROID, HOST_FORWARDS, kNothing, false, false)                           \
  X(eglDupNativeFenceFDANDROID, HOST_FORWARDS, kMinusOne, false, false)                           \
  X(eglReleaseThread, HostReleaseThread, kNothing, false, false)                                  \
  X(eglCreateContext, HostCreateContext, kZero, true, false)                                      \
  X(eglDestroyContext, HostDestroyContext, kZero, true, false)                                    \
  X(eglMakeCurrent, HostMakeCurrent, kZero, true, false)                                          \
  X(eglTerminate, HostTerminate, kZero, true, false)                                              \
  X(eglSwapBuffers, HostSwapBuffers, kZero, true, false)                                          \
  X(eglWaitClient, HostWaitClient, kZero, true, true)                                             \
  X(eglWaitGL, HostWaitGL, kZero, true, true)                                                     \
  X(eglWaitNative, HOST_FORWARDS, kZero, false, true)                                             \
  X(eglCreateWindowSurface, HostCreateWindowSurface, kZero, true, false)                          \
  X(eglCreatePbufferSurface, HostCreatePbufferSurface, kZero, true, false)                        \
  X(eglCreatePixmapSurface, HostCreatePixmapSurface, kZero, true, false)                          \
  X(eglCreatePbufferFromClientBuffer, HostCreatePbufferFromClientBuffer, kZero, true, false)      \
  X(eglDestroySurface, HostDestroySurface, kZero, true, false)
