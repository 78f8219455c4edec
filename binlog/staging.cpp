// The staging areas of the process's logs, and the names of its log files.
#include "binlog/staging.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "lum_memory.h"
#include "lum_os_utils.h"
#include "os/file_open.h"
#include "platform/device_paths.h"
#include "platform/fault.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

namespace lum_binlog {

std::atomic<Staging*> g_stagings[kStagingSlots];

namespace {

// Guards the slots' assignment and the name table; held across a log's
// opening, so that two contexts never get the same name.
pthread_mutex_t g_registryLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_forkHandlersOnce = PTHREAD_ONCE_INIT;

// How many logs this process has opened per context field: a context at
// the address of an earlier one gets a name of its own. Keyed by the
// process ID too, since a forked child inherits the table.
struct NameUse {
  int32_t pid;
  uint32_t context;
  uint32_t logs;
};
NameUse* g_names;
uint32_t g_nameCount;
uint32_t g_nameCapacity;

// A child forked while another thread opened a log gets the lock free. Its
// copies of the parent's areas are never written (their process ID is the
// parent's), and an area that a parent's thread held at the fork is free
// again, so that a child ending its copies of the logs never waits.
void ForkPrepare() { pthread_mutex_lock(&g_registryLock); }
void ForkParent() { pthread_mutex_unlock(&g_registryLock); }
void ForkChild() {
  for (std::atomic<Staging*>& slot : g_stagings) {
    if (Staging* staging = slot.load(std::memory_order_relaxed)) staging->lock.store(0, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&g_registryLock);
}
void RegisterForkHandlers() { (void)pthread_atfork(ForkPrepare, ForkParent, ForkChild); }

// The entry of (pid, context), made if new; null when the table cannot grow.
NameUse* FindName(int32_t pid, uint32_t context) {
  for (uint32_t i = 0; i < g_nameCount; ++i) {
    if (g_names[i].pid == pid && g_names[i].context == context) return &g_names[i];
  }
  if (g_nameCount == g_nameCapacity) {
    const uint32_t capacity = g_nameCapacity == 0 ? 16 : g_nameCapacity * 2;
    auto* names = static_cast<NameUse*>(LumCalloc(uint64_t{capacity} * sizeof(NameUse), LumAllocZeroFill,
                                                  LumMemTypeDefault));
    if (names == nullptr) return nullptr;
    if (g_nameCount != 0) memcpy(names, g_names, g_nameCount * sizeof(NameUse));
    LumFree(g_names, 0);
    g_names = names;
    g_nameCapacity = capacity;
  }
  NameUse* use = &g_names[g_nameCount++];
  *use = NameUse{pid, context, 0};
  return use;
}

uint32_t FreeSlot() {
  for (uint32_t slot = 1; slot < kStagingSlots; ++slot) {
    if (g_stagings[slot].load(std::memory_order_relaxed) == nullptr) return slot;
  }
  return 0;
}

// To the stream, errors ignored: a failing stream loses data and the log
// goes on. Straight to the stream's descriptor, in one write(2) unless the
// kernel takes less or a signal interrupts it: the stream is unbuffered, so
// stdio's locked path would only add its own cost to the same system call.
// The system call itself rather than the C library's write, which is a
// cancellation point: a thread cancelled there would leave the area held
// for ever. A stream without a descriptor (one made over functions) goes
// through stdio.
void ToStream(LumBinLog* log, Staging* staging, const void* data, size_t size) {
  if (size == 0 || staging->pid != LumOsUtils::GetProcessID()) return;
  const int fd = fileno(log->file);
  if (fd < 0) {
    (void)fwrite(data, 1, size, log->file);
    return;
  }
  const auto* at = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const ssize_t written = syscall(SYS_write, fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    at += written;
    size -= static_cast<size_t>(written);
  }
}

// At exit and at the library's unload: what each log of this process has
// staged goes out. A writer that holds an area for longer than a few yields
// (a thread stopped inside a record) keeps it, so that exit never waits.
__attribute__((destructor)) void HandOverAll() {
  const int32_t pid = LumOsUtils::GetProcessID();
  // Held so that no area is freed under the loop; a thread stopped while
  // opening a log leaves the areas as they are.
  bool registry = false;
  for (int tries = 0; tries < 64 && !registry; ++tries) {
    registry = pthread_mutex_trylock(&g_registryLock) == 0;
    if (!registry) sched_yield();
  }
  if (!registry) return;
  for (uint32_t slot = 1; slot < kStagingSlots; ++slot) {
    Staging* staging = g_stagings[slot].load(std::memory_order_acquire);
    if (staging == nullptr || staging->pid != pid) continue;
    bool held = false;
    for (int tries = 0; tries < 64 && !held; ++tries) {
      held = staging->lock.exchange(1, std::memory_order_acquire) == 0;
      if (!held) sched_yield();
    }
    if (!held) continue;
    WriteOut(staging->log, staging, staging->used);
    Unlock(staging);
  }
  pthread_mutex_unlock(&g_registryLock);
}

}  // namespace

void LockSlow(Staging* staging) {
  for (unsigned spins = 0;; ++spins) {
    if (staging->lock.load(std::memory_order_relaxed) == 0 &&
        staging->lock.exchange(1, std::memory_order_acquire) == 0) {
      return;
    }
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      __asm__ __volatile__("yield");
#endif
    } else {
      sched_yield();
    }
  }
}

void WriteOut(LumBinLog* log, Staging* staging, uint32_t count) {
  ToStream(log, staging, staging->bytes, count);
  const uint32_t rest = staging->used - count;
  if (rest != 0) memmove(staging->bytes, staging->bytes + count, rest);
  staging->used = rest;
  staging->runStart = staging->runStart >= count ? staging->runStart - count : 0;
}

void AppendSlow(LumBinLog* log, Staging* staging, const void* data, size_t size) {
  WriteOut(log, staging, staging->used);
  if (size <= kStagingBytes) {
    memcpy(staging->bytes, data, size);
    staging->used = static_cast<uint32_t>(size);
  } else {
    ToStream(log, staging, data, size);
  }
  staging->runStart = staging->used;
}

void AppendPieceSlow(LumBinLog* log, Staging* staging, const void* data, size_t size) {
  // The whole records before the run go out; the run's pieces so far move
  // to the front, so that the record may yet go out whole.
  WriteOut(log, staging, staging->runStart);
  if (CopyIn(staging, data, size)) return;
  // A record larger than the area: its pieces go out as they come, nothing
  // between them while the area is held.
  WriteOut(log, staging, staging->used);
  ToStream(log, staging, data, size);
}

void HandOver(LumBinLog* log) {
  Staging* staging = StagingOf(log);
  Lock(staging);
  WriteOut(log, staging, staging->used);
  Unlock(staging);
}

FILE* OpenLog(LumBinLog* log, const void* context) {
  (void)pthread_once(&g_forkHandlersOnce, RegisterForkHandlers);
  const int32_t pid = LumOsUtils::GetProcessID();
  const uint32_t field = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  auto* staging = static_cast<Staging*>(LumCalloc(sizeof(Staging), LumAllocZeroFill, LumMemTypeDefault));
  if (staging == nullptr) return nullptr;
  staging->pid = pid;
  staging->log = log;

  FILE* file = nullptr;
  pthread_mutex_lock(&g_registryLock);
  const uint32_t slot = FreeSlot();
  NameUse* use = slot != 0 ? FindName(pid, field) : nullptr;
  if (use != nullptr && !ShouldFail(Fault::kBinLogFileOpen)) {
    // The first log of a context field keeps the plain name; a later one in
    // this process adds ".2", ".3", ... before ".bin". A file of an earlier
    // process with the same ID is replaced.
    char path[sizeof lum_paths::kGpuDataDir + 64];
    if (use->logs == 0) {
      LumOsUtils::Snprintf(path, sizeof path, "%slum_bin_log_%u_%x.bin", lum_paths::kGpuDataDir,
                           static_cast<uint32_t>(pid), field);
    } else {
      LumOsUtils::Snprintf(path, sizeof path, "%slum_bin_log_%u_%x.%u.bin", lum_paths::kGpuDataDir,
                           static_cast<uint32_t>(pid), field, use->logs + 1);
    }
    // Created or truncated as fopen's "wb" would, with the checks of a file
    // in a shared directory; unbuffered, since the area is the buffer.
    file = lum_os::OpenSharedFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "wb");
    if (file != nullptr) {
      setvbuf(file, nullptr, _IONBF, 0);
      ++use->logs;
      log->stagingSlot = slot;
      g_stagings[slot].store(staging, std::memory_order_release);
    }
  }
  pthread_mutex_unlock(&g_registryLock);
  if (file == nullptr) LumFree(staging, 0);
  return file;
}

void CloseLog(LumBinLog* log) {
  if (log->stagingSlot == 0) return;
  Staging* staging = StagingOf(log);
  HandOver(log);
  pthread_mutex_lock(&g_registryLock);
  g_stagings[log->stagingSlot].store(nullptr, std::memory_order_release);
  pthread_mutex_unlock(&g_registryLock);
  log->stagingSlot = 0;
  LumFree(staging, 0);
}

}  // namespace lum_binlog
