/* An EGL client linked against EGL 1.5 functions that the library does not
 * export, as any program built against the system's libEGL may be.
 *   client display   the surfaceless display through eglGetPlatformDisplay,
 *                    initialised (exit 0 when both work)
 *   client missing   for a driver that hands out no EGL 1.5 function: each
 *                    result and the eglGetError that follows it, one a line */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>
#include <string.h>

static int Display(void) {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY) {
    printf("no display: eglGetError 0x%x\n", (unsigned)eglGetError());
    return 1;
  }
  if (!eglInitialize(display, &major, &minor)) {
    printf("eglInitialize failed: eglGetError 0x%x\n", (unsigned)eglGetError());
    return 1;
  }
  printf("display initialised: EGL %d.%d\n", major, minor);
  /* No eglTerminate: Mesa would unload its renderer there, and the leak
   * checker could no longer tell the blocks it keeps to the end. */
  return 0;
}

static int Missing(void) {
  printf("eglGetPlatformDisplay %s\n",
         eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL) == EGL_NO_DISPLAY
             ? "EGL_NO_DISPLAY" : "a display");
  printf("error 0x%x\n", (unsigned)eglGetError());
  /* Read once, the error is gone: the next one is the library's. */
  printf("again 0x%x\n", (unsigned)eglGetError());
  printf("eglCreateSync %s\n", eglCreateSync(EGL_NO_DISPLAY, EGL_SYNC_FENCE, NULL) == EGL_NO_SYNC ? "EGL_NO_SYNC" : "a sync");
  /* A call that reaches the library in between takes the place of the error. */
  printf("eglGetDisplay %s\n", eglGetDisplay(EGL_DEFAULT_DISPLAY) == EGL_NO_DISPLAY ? "EGL_NO_DISPLAY" : "a display");
  printf("after 0x%x\n", (unsigned)eglGetError());
  printf("eglCreatePlatformWindowSurface %s\n",
         eglCreatePlatformWindowSurface(EGL_NO_DISPLAY, NULL, NULL, NULL) == EGL_NO_SURFACE ? "EGL_NO_SURFACE" : "a surface");
  printf("error 0x%x\n", (unsigned)eglGetError());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "display") == 0) return Display();
  if (argc == 2 && strcmp(argv[1], "missing") == 0) return Missing();
  fprintf(stderr, "usage: client display|missing\n");
  return 2;
}
