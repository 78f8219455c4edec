// synth: a realistic synthetic log written through the library's own
// LumBinLog, for benchmarks and demos.
//
// The shipped library writes its logs only to "/data/misc/gpu/". synth links
// the test flavour instead, whose fixed directory lies under the current
// directory: it works in a private directory beside the output, and moves the
// finished file into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "lum_bin_log.h"
#include "lum_driver.h"
#include "tools/lum-binlog/lum_binlog.h"

namespace lumlog {
namespace {

// KHRPrint takes a va_list; this wrapper lets callers pass plain arguments.
void Khr(LumBinLog* log, LumKhrDebugSource source, LumKhrDebugType type, LumKhrDebugSeverity severity,
         const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(source, type, severity, format, args);
  va_end(args);
}

// Frames of a plausible tiled renderer: a few buckets per frame, each with
// its commands, counts, end reason and a bucket record with surfaces and bin
// groups; flushes, attachments, binning configurations, a driver-flow note
// on a third of the buckets, now and then a KHR message, and rarely a bucket
// too large for the buffer (which the log replaces with its "DriverFlow" error).
class Frames {
 public:
  // The seed fixes the random choices, so a run can be repeated with the same build. The
  // configuration records are written here, once and ahead of any frame.
  Frames(LumBinLog* log, unsigned seed) : log_(log), rng_(seed) {
    for (unsigned i = 0; i < 4; ++i) {
      fbos_[i].name = i + 1;
      resources_[i].gfxMemType = Pick({1, 13, 20, 26, 28});
    }
    for (unsigned i = 0; i < 3; ++i) {
      // The surfaces lie 1 << 24 bytes apart: the second is at 0x7f0001000000.
      layout_.surfaces[i].gfxMem = 0x7f0000000000ull + (uint64_t(i) << 24);
      layout_.surfaces[i].pixelFormat = i == 0 ? 28 : 45;
      layout_.surfaces[i].bpp = 32;
      layout_.surfaces[i].pitch = 1920 * 4;
    }
    layout_.depthSurfaceIndex = 1;
    layout_.stencilSurfaceIndex = 2;
    log_->SubmitConfig(52, 64, 1);
    log_->GmemSize(1u << 20);
  }

  // A frame has at most 6 buckets, so frame * 8 + b gives ids that do not meet those of the next
  // frame: frame 3 uses 24 to 29 at most, frame 4 starts at 32.
  void Frame(unsigned frame) {
    const unsigned buckets = Range(2, 6);
    for (unsigned b = 0; b < buckets; ++b) Bucket(frame * 8 + b);
    const unsigned flushes = Range(1, 3);
    // The last flush of a frame has reason 1; those before it, if any, draw from the list.
    for (unsigned f = 0; f < flushes; ++f) log_->Flush(f + 1 == flushes ? 1 : Pick({0, 2, 5, 7, 11, 14, 21, 22}));
    if (Chance(20))
      Khr(log_, LumDebugSourceApi, Chance(2) ? LumDebugTypeError : LumDebugTypePerformance,
          Chance(2) ? LumDebugSeverityHigh : LumDebugSeverityMedium,
          "glDrawElements: buffer %u is mapped (frame %u)", Range(1, 40), frame);
    if (Chance(50)) log_->DriverFlow("frame %u: shader cache miss for program %u", frame, Range(1, 200));
    // Both records carry the same number with nothing between them, which Summary::Boundary counts
    // as one frame.
    log_->Swap(frame);
    log_->EndFrame(frame);
  }

 private:
  // Both ends are included, and lo must not exceed hi.
  unsigned Range(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng_); }
  // True once in `oneIn` times on average; `oneIn` must be at least 1.
  bool Chance(unsigned oneIn) { return Range(1, oneIn) == 1; }
  // Each position is equally likely, so repeating a value gives it weight: {2, 2, 2, 1, 0} yields
  // 2 three times in five. The list must not be empty.
  unsigned Pick(std::initializer_list<unsigned> values) {
    return *(values.begin() + Range(0, unsigned(values.size()) - 1));
  }

  // Writes one bucket in a fixed order: start, commands, their counts, end reason and end, then
  // the bucket record with its bin groups.
  void Bucket(unsigned id) {
    const LumFramebufferObject* fbo = &fbos_[Range(0, 3)];
    log_->BucketStart(id, fbo);
    // Raised beside each call below, so that the counts given to BucketRendering agree with the
    // commands really logged.
    unsigned clears = 0, draws = 0, dispatches = 0, copies = 0;
    if (Chance(2)) {
      ++clears;
      log_->Clear(Chance(3) ? "depth" : "color", &resources_[0], 0, 0, 0, 1080, 1920, 0, 1, 1, BltLibEngine3D);
    }
    const unsigned n = Range(4, 40);
    for (unsigned i = 0; i < n; ++i) {
      ++draws;
      // Ten equal cases: the first three draw calls get one each, and DrawElements the other
      // seven.
      switch (Range(0, 9)) {
        case 0: log_->DrawArrays(4, 0, Range(3, 3000), 1); break;
        case 1: log_->DrawArraysIndirect(4, &resources_[2], Range(3, 300), Range(1, 8)); break;
        case 2: log_->DrawElementsIndirect(4, Range(3, 300), 0x1403, &resources_[3], 1); break;
        default: log_->DrawElements(4, Range(6, 60000), 0x1403, &resources_[1], Chance(10) ? Range(2, 64) : 1);
      }
    }
    if (Chance(6)) {
      ++dispatches;
      if (Chance(2)) log_->Dispatch(Range(1, 64), Range(1, 64), 1);
      else log_->DispatchIndirect(uint64_t(Range(0, 1u << 20)) << 8, 8, 8, 1);
    }
    if (Chance(8)) {
      ++copies;
      log_->Copy(&resources_[0], 0, 0, 0, 256, 256, 0, Chance(4) ? nullptr : &resources_[1], 0, 0, 0, 256, 256, 0, 1, 0);
    }
    if (Chance(12)) log_->UpdateSubresource("memcpy", &resources_[2], 0);
    if (Chance(30)) log_->ReadResource(&resources_[3], 0);
    if (Chance(40)) log_->MsaaResolve(&resources_[0], 0, 0, &resources_[1], 0, 0, 28, 1);
    if (Chance(10)) {
      log_->FboAttachDetails("color", 0, fbo, &resources_[0]);
      if (Chance(2)) log_->FboAttachDetails("depth", 0, fbo, &resources_[1]);
      log_->FboAttachFinalize("glFramebufferTexture2D");
    }
    log_->BucketRendering(clears, draws, dispatches, copies, id);
    log_->NextBucketEndReason(LumBucketEndReason(Pick({2, 2, 2, 3, 14, 9, 12, 6})));
    log_->BucketEnd(id, fbo);

    const unsigned mode = Pick({2, 2, 2, 1, 0});
    // A huge bucket has 64 * 40 = 2560 bins, where an ordinary one has at most 4 * 12 = 48.
    const bool huge = Chance(20000);
    const unsigned groups = huge ? 64 : Range(1, 4);
    const unsigned binsPerGroup = huge ? 40 : Range(2, 12);
    layout_.surfaceCount = Range(1, 3);
    // One bit for each surface in use: 3 surfaces give 7.
    layout_.activeSurfacesMask = (1u << layout_.surfaceCount) - 1;
    // heuristics_ is reused from bucket to bucket, so the flags must be set back to 0 when none
    // are chosen.
    heuristics_.puntFlags = Chance(10) ? Pick({1, 2, 4, 16, 32}) : 0;
    heuristics_.accumulatedDraws = draws;
    heuristics_.accumulatedVertices = draws * 300;
    heuristics_.accumulatedInstances = draws;
    heuristics_.accumulatedTexturedVertices = draws * 200;
    heuristics_.accumulatedTextureSampleInstructions = draws * 4;
    heuristics_.accumulatedTextureSamplesInLoop = 0;
    // The choice of reason follows the mode: 0 or 1 with mode 2, one of the other four with modes
    // 0 and 1.
    log_->BucketProcessingStart(id, 0, mode, mode == 2 ? Pick({0, 1}) : Pick({2, 5, 6, 10}), groups, 1920, 1080,
                                256, 128, 8, 9, 1, 3, fbo, &layout_, &heuristics_);
    for (unsigned g = 0; g < groups; ++g) {
      if (Chance(4)) log_->FormBinGroup(g, 4, 3, g * 4, 0);
      for (unsigned k = 0; k < binsPerGroup; ++k) {
        // Bins are laid out eight to a row, starting again in each group. Bin 10 is column 2, row
        // 1.
        log_->BucketBinInfoGroupXY(g, k % 8, k / 8);
        // Uses the 256 by 128 bin size given above, with inclusive ends: bin 10 starts at 128 and
        // 512 and ends at 255 and 767.
        log_->BucketBinInfoScissor((k / 8) * 128, (k % 8) * 256, (k / 8) * 128 + 127, (k % 8) * 256 + 255);
        log_->BucketBinInfoLoad(Chance(4) ? 1 : 0);
        log_->BucketBinInfoStore(1);
        log_->BucketBinInfoFinalize();
      }
      // Each bin is finalized before the next begins, the group after its bins, and the bucket
      // after its groups.
      log_->BucketBinGroupFinalize();
    }
    log_->BucketFinalize();
    if (Chance(3)) log_->DriverFlow("bucket %u: %u draws, render mode %u, %u bin groups", id, draws, mode, groups);
    if (Chance(25)) {
      log_->BinningConfigResource("color", 0, &resources_[0], 0, 0);
      log_->BinningConfigResource("depth", 1, &resources_[1], 0, 0);
      log_->BinningConfigFinalize(fbo, 1920, 1080, 1);
    }
  }

  LumBinLog* log_;
  std::mt19937 rng_;
  LumFramebufferObject fbos_[4]{};
  LumResource resources_[4]{};
  LumRenderingLayout layout_{};
  LumPuntHeuristics heuristics_{};
};

}  // namespace

// Writes frames until the log reaches `size` or, unless frameCount is 0, until that many are done.
// With fps 0 it runs at full speed and the file appears at `path` only when finished. Returns 0 on
// success, 1 on failure.
int RunSynth(const std::string& path, uint64_t size, unsigned seed, unsigned fps, uint64_t frameCount) {
  std::string dir = ".";
  const size_t slash = path.rfind('/');
  // For a file directly under the root, substr would give an empty name, hence the case for slash
  // == 0.
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string work = dir + "/.lum-binlog-synth-XXXXXX";
  if (!mkdtemp(&work[0])) {
    fprintf(stderr, "lum-binlog: cannot make a work directory in %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
  }
  // Opened before the chdir below: it resolves a relative `path` while working in the other
  // directory, and leads back at the end.
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string logDir = work + "/data/misc/gpu";
  if (back < 0 || mkdir((work + "/data").c_str(), 0700) != 0 || mkdir((work + "/data/misc").c_str(), 0700) != 0 ||
      mkdir(logDir.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) {
    fprintf(stderr, "lum-binlog: cannot prepare %s: %s\n", work.c_str(), strerror(errno));
    return 1;
  }

  LumDriverSettings settings{};
  settings.binLogChunkSize = 4096;
  LumInstance instance{};
  instance.settings = &settings;
  LumDevice device{};
  device.instance = &instance;
  LumContext context{};
  context.device = &device;
  char name[96];
  // Has to equal the name the log gives its own file: the process id, then the low 32 bits of the
  // context's address in hex.
  snprintf(name, sizeof name, "/lum_bin_log_%u_%x.bin", unsigned(getpid()),
           unsigned(reinterpret_cast<uintptr_t>(&context)));
  // May be relative to the starting directory, so it is used only after the return there. The link
  // below names the same file from inside the work directory.
  const std::string written = logDir + name;
  LumBinLog* log = LumBinLog::Create(&context);
  int status = 0;
  if (!log) {
    fprintf(stderr, "lum-binlog: LumBinLog::Create failed in %s\n", work.c_str());
    status = 1;
  } else {
    // Live: the file is linked at its final path at once (the work
    // directory is beside it, on the same file system) and grows there.
    // (Both names are taken from the directory synth was started in.)
    if (fps && ((unlinkat(back, path.c_str(), 0) != 0 && errno != ENOENT) ||
                linkat(AT_FDCWD, (std::string("data/misc/gpu") + name).c_str(), back, path.c_str(), 0) != 0)) {
      fprintf(stderr, "lum-binlog: cannot write %s: %s\n", path.c_str(), strerror(errno));
      status = 1;
    }
    Frames frames(log, seed);
    const auto start = std::chrono::steady_clock::now();
    // The size is checked between frames, so the file can pass it by part of a frame. If the link
    // failed, no frame is written.
    for (unsigned frame = 1; status == 0 && uint64_t(ftell(log->file)) < size && (!frameCount || frame <= frameCount);
         ++frame) {
      frames.Frame(frame);
      if (fps) {
        // Flushed so that a reader following the file sees whole frames. The deadline is counted
        // from the start, so delays do not add up: at 60 fps, frame 3 is due after 50000
        // microseconds.
        fflush(log->file);
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000ull * frame / fps));
      }
    }
    log->Destroy(&context);
  }
  if (fchdir(back) != 0) status = 1;
  close(back);

  // In a live run both names already are links to one file; rename then succeeds and leaves both
  // in place.
  if (status == 0 && rename(written.c_str(), path.c_str()) != 0) {
    fprintf(stderr, "lum-binlog: cannot move the log to %s: %s\n", path.c_str(), strerror(errno));
    status = 1;
  }
  // Removes the second name after a live run, or the partial log after a failure. After a real
  // move there is nothing left to remove, and the error is ignored.
  unlink(written.c_str());
  // rmdir takes only empty directories, so the innermost goes first.
  rmdir(logDir.c_str());
  rmdir((work + "/data/misc").c_str());
  rmdir((work + "/data").c_str());
  rmdir(work.c_str());
  return status;
}

}  // namespace lumlog
