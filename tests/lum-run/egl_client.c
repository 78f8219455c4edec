/* An EGL client as small as can be: loads libEGL.so.1 as a program does,
 * makes the first EGL call (which loads the driver), then ends with the
 * status given on its command line (0 by default): a program that fails for
 * reasons of its own. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#define EGL_SUCCESS 0x3000

int main(int argc, char** argv) {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  int (*getError)(void) = egl != NULL ? (int (*)(void))dlsym(egl, "eglGetError") : NULL;
  if (getError == NULL) {
    fprintf(stderr, "egl_client: no eglGetError: %s\n", dlerror());
    return 2;
  }
  const int error = getError();
  if (error != EGL_SUCCESS) {
    fprintf(stderr, "egl_client: eglGetError gave 0x%x\n", error);
    return 1;
  }
  return argc > 1 ? atoi(argv[1]) : 0;
}
