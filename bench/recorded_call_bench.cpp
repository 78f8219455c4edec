// A recorded GLES call and a frame through the host driver, side by side in
// one run: glDrawArrays of 0 vertices straight on the system GLES, through
// the driver with the binary log off, with it on, and the driver's call
// with the log off plus a copy of the same 18-byte record into a
// thread-local buffer (the floor of a record); and a frame (a clear, a
// draw, a swap on a pbuffer) with the log off, with it on, and with it off
// plus one write(2) of the bytes a frame adds to the log, to a file in the
// logs' directory: the floor of handing each frame to the kernel. A system
// call leaves the caches colder for the code around it, so the floor is
// taken inside the frame, not in a loop of writes alone (also shown).
//
// The program starts itself again through lum-run, which stages the host
// driver and the test flavour in a scratch device root. The log is switched
// by the property file: the last eglReleaseThread ends the driver's state,
// and the next context reads the property again.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using DrawArrays = void (*)(GLenum, GLint, GLsizei);
using Clear = void (*)(GLbitfield);

struct Gl {
  DrawArrays drawArrays = nullptr;
  Clear clear = nullptr;
  bool Load(void* handle) {
    drawArrays = reinterpret_cast<DrawArrays>(dlsym(handle, "glDrawArrays"));
    clear = reinterpret_cast<Clear>(dlsym(handle, "glClear"));
    return drawArrays != nullptr && clear != nullptr;
  }
};

Gl g_driver;
Gl g_system;

void RemoveLogs() {
  if (DIR* dir = opendir("data/misc/gpu")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
  }
}

// A pbuffer context, made current, with the binary log on or off.
class Context {
 public:
  explicit Context(bool log) {
    FILE* file = fopen("data/local.prop", "w");
    if (file == nullptr) abort();
    fprintf(file, "debug.lum.binlog=%d\n", log ? 1 : 0);
    fclose(file);
    eglReleaseThread();  // the driver's state ends; the next one reads the property
    display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                              EGL_BLUE_SIZE,    8,               EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglInitialize(display_, nullptr, nullptr) || !eglChooseConfig(display_, attribs, &config, 1, &count) ||
        count != 1 || !eglBindAPI(EGL_OPENGL_ES_API)) {
      abort();
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
    const EGLint size[] = {EGL_WIDTH, 64, EGL_HEIGHT, 64, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, size);
    if (context_ == EGL_NO_CONTEXT || surface_ == EGL_NO_SURFACE ||
        !eglMakeCurrent(display_, surface_, surface_, context_)) {
      abort();
    }
  }
  ~Context() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
    eglReleaseThread();
    RemoveLogs();
  }
  void Swap() { eglSwapBuffers(display_, surface_); }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
};

void BM_Draw_Straight(benchmark::State& state) {
  Context context(false);
  for (auto _ : state) g_system.drawArrays(GL_TRIANGLES, 0, 0);
}
BENCHMARK(BM_Draw_Straight)->ComputeStatistics("min", lum_bench::Min);

void BM_Draw_LogOff(benchmark::State& state) {
  Context context(false);
  for (auto _ : state) g_driver.drawArrays(GL_TRIANGLES, 0, 0);
}
BENCHMARK(BM_Draw_LogOff)->ComputeStatistics("min", lum_bench::Min);

void BM_Draw_LogOn(benchmark::State& state) {
  Context context(true);
  for (auto _ : state) g_driver.drawArrays(GL_TRIANGLES, 0, 0);
}
BENCHMARK(BM_Draw_LogOn)->ComputeStatistics("min", lum_bench::Min);

// The record a draw makes (id, mode, first, count, instances, end marker),
// copied into a thread-local 64 KiB buffer that starts again when full.
thread_local uint8_t t_floor[64 * 1024];
thread_local uint32_t t_floorUsed;
__attribute__((noinline)) void FloorRecord(uint32_t mode, uint32_t first, uint32_t count) {
  uint8_t bytes[18];
  const uint32_t instances = 1;
  bytes[0] = 0x4C;
  memcpy(bytes + 1, &mode, 4);
  memcpy(bytes + 5, &first, 4);
  memcpy(bytes + 9, &count, 4);
  memcpy(bytes + 13, &instances, 4);
  bytes[17] = 0x42;
  if (t_floorUsed + sizeof bytes > sizeof t_floor) t_floorUsed = 0;
  memcpy(t_floor + t_floorUsed, bytes, sizeof bytes);
  t_floorUsed += sizeof bytes;
}

void BM_Draw_LogOffPlusCopy(benchmark::State& state) {
  Context context(false);
  for (auto _ : state) {
    g_driver.drawArrays(GL_TRIANGLES, 0, 0);
    FloorRecord(GL_TRIANGLES, 0, 0);
  }
  benchmark::DoNotOptimize(t_floor[0]);
}
BENCHMARK(BM_Draw_LogOffPlusCopy)->ComputeStatistics("min", lum_bench::Min);

// Bytes the log grows by per frame, measured before the benchmarks run.
size_t g_frameBytes = 0;

off_t LogBytes() {
  off_t total = 0;
  if (DIR* dir = opendir("data/misc/gpu")) {
    while (dirent* entry = readdir(dir)) {
      struct stat info;
      if (entry->d_name[0] != '.' && fstatat(dirfd(dir), entry->d_name, &info, 0) == 0) total += info.st_size;
    }
    closedir(dir);
  }
  return total;
}

inline void DrawFrame(Context& context) {
  g_driver.clear(GL_COLOR_BUFFER_BIT);
  g_driver.drawArrays(GL_TRIANGLES, 0, 0);
  context.Swap();
}

void MeasureFrameBytes() {
  Context context(true);
  for (int i = 0; i < 10; ++i) DrawFrame(context);
  const off_t before = LogBytes();
  constexpr int kFrames = 1000;
  for (int i = 0; i < kFrames; ++i) DrawFrame(context);
  g_frameBytes = static_cast<size_t>((LogBytes() - before) / kFrames);
}

// A file beside the logs, written as a log is: appended, a frame's bytes
// in one write(2).
class FloorFile {
 public:
  FloorFile() : fd_(open("data/misc/gpu/floor.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) abort();
    memset(bytes_, 0x5A, sizeof bytes_);
  }
  ~FloorFile() {
    close(fd_);
    unlink("data/misc/gpu/floor.bin");
  }
  void Write() {
    if (write(fd_, bytes_, g_frameBytes) != static_cast<ssize_t>(g_frameBytes)) abort();
  }

 private:
  int fd_;
  uint8_t bytes_[64 * 1024];
};

void Frame(benchmark::State& state, bool log) {
  Context context(log);
  for (auto _ : state) DrawFrame(context);
}
void BM_Frame_LogOff(benchmark::State& state) { Frame(state, false); }
void BM_Frame_LogOn(benchmark::State& state) { Frame(state, true); }
BENCHMARK(BM_Frame_LogOff)->ComputeStatistics("min", lum_bench::Min);
BENCHMARK(BM_Frame_LogOn)->ComputeStatistics("min", lum_bench::Min);

void BM_Frame_LogOffPlusWrite(benchmark::State& state) {
  Context context(false);
  FloorFile floor;
  for (auto _ : state) {
    DrawFrame(context);
    floor.Write();
  }
}
BENCHMARK(BM_Frame_LogOffPlusWrite)->ComputeStatistics("min", lum_bench::Min);

void BM_WriteAlone(benchmark::State& state) {
  FloorFile floor;
  for (auto _ : state) floor.Write();
}
BENCHMARK(BM_WriteAlone)->ComputeStatistics("min", lum_bench::Min);

// Through lum-run, unless already staged by it.
void StageThroughLumRun(int argc, char** argv) {
  if (getenv("LUM_RECORDED_CALL_BENCH_STAGED") != nullptr) return;
  setenv("LUM_RECORDED_CALL_BENCH_STAGED", "1", 1);
  setenv("EGL_PLATFORM", "surfaceless", 1);
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) abort();
  self[n] = '\0';
  std::vector<char*> args = {const_cast<char*>(LUM_RUN), const_cast<char*>("--driver"),
                             const_cast<char*>(LUM_HOST_DRIVER_PATH), const_cast<char*>("--"), self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(LUM_RUN, args.data());
  perror(LUM_RUN);
  exit(1);
}

void Difference(const char* what, double on, double off, double limit) {
  if (on == 0 || off == 0) return;
  const double d = on - off;
  printf("%-62s %8.1f ns   goal: at most %.0f ns   %s\n", what, d, limit, d <= limit ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  StageThroughLumRun(argc, argv);
  void* driver = dlopen("./lib/libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
  void* system = dlopen(LUM_SYSTEM_GLES_PATH, RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr || system == nullptr || !g_driver.Load(driver) || !g_system.Load(system)) {
    fprintf(stderr, "recorded_call_bench: cannot open the driver's or the system's GLES\n");
    return 1;
  }
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= strncmp(argv[i], "--benchmark_list_tests", 22) == 0;
  if (!listing) MeasureFrameBytes();
  lum_bench::BestTimeReporter reporter;
  if (!lum_bench::RunWithDefaults(argc, argv, &reporter)) return 1;
  auto nanos = [&](const char* name) { return reporter.Nanos(name); };
  lum_bench::Ratios ratios;
  ratios.Add("draw, log off: time vs straight", nanos("BM_Draw_LogOff"), nanos("BM_Draw_Straight"),
             lum_bench::Reference());
  ratios.Add("draw, log on: time vs log off", nanos("BM_Draw_LogOn"), nanos("BM_Draw_LogOff"),
             lum_bench::Reference());
  ratios.Add("draw, log on: time vs the floor (log off plus a copy)", nanos("BM_Draw_LogOn"),
             nanos("BM_Draw_LogOffPlusCopy"), lum_bench::Reference());
  ratios.Add("frame, log on: time vs log off", nanos("BM_Frame_LogOn"), nanos("BM_Frame_LogOff"),
             lum_bench::Reference());
  ratios.Add("frame, log off plus a write: time vs log off", nanos("BM_Frame_LogOffPlusWrite"),
             nanos("BM_Frame_LogOff"), lum_bench::Reference());
  ratios.Print();
  Difference("draw: log on minus log off", nanos("BM_Draw_LogOn"), nanos("BM_Draw_LogOff"), 12);
  Difference("draw: floor (a copy into a thread-local buffer) minus log off", nanos("BM_Draw_LogOffPlusCopy"),
             nanos("BM_Draw_LogOff"), 12);
  const double off = nanos("BM_Frame_LogOff"), on = nanos("BM_Frame_LogOn");
  const double plusWrite = nanos("BM_Frame_LogOffPlusWrite"), alone = nanos("BM_WriteAlone");
  if (off != 0 && on != 0 && plusWrite != 0) {
    printf("frame (clear, draw, swap): log on minus log off %8.1f ns\n", on - off);
    printf("  = one write(2) of its %zu bytes (log off plus a write, minus log off) %8.1f ns"
           " (in a loop of writes alone: %.1f ns)\n",
           g_frameBytes, plusWrite - off, alone);
    Difference("  + the library's and driver's work (log on minus log off plus a write)", on, plusWrite, 335);
  }
  benchmark::Shutdown();
  return 0;
}
