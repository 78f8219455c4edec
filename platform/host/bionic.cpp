// glibc stand-ins for what bionic has: the BSD bounded string copies, and
// process and thread IDs that cost no system call.
//
// bionic keeps both IDs in thread-local storage and refreshes them in a
// forked child, so on a device getpid and gettid are a memory load; glibc
// enters the kernel every time. The cache below does as bionic does:
//  - the process ID is read once at load and kept in one word;
//  - each thread reads its own ID at its first call and keeps it in a
//    thread_local (default TLS model: the library may be dlopen'ed);
//  - a fork child handler, registered at load, refreshes both in the child
//    (it runs on the forking thread, the child's only thread).
//
// Limits, shared with any fork-handler scheme: a child made without the
// fork handlers (raw clone() or the fork system call, glibc's _Fork, vfork)
// sees the parent's cached IDs until it execs; and a fork child handler
// registered before this library was loaded runs before ours, so IDs it
// asks for in the child are still the parent's.
#include "platform/bionic.h"

#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lum_platform {

size_t Strlcpy(char* dst, const char* src, size_t size) {
  const size_t length = strlen(src);
  if (size != 0) {
    const size_t copied = length < size ? length : size - 1;
    memcpy(dst, src, copied);
    dst[copied] = '\0';
  }
  return length;
}

size_t Strlcat(char* dst, const char* src, size_t size) {
  const size_t used = strnlen(dst, size);
  // No terminator within `size`: nothing is appended, as in BSD.
  if (used == size) return size + strlen(src);
  return used + Strlcpy(dst + used, src, size - used);
}

namespace {

// Set once the child handler is registered; until then (or if registration
// failed) every call asks the kernel and nothing is cached.
bool g_cacheEnabled = false;

pid_t KernelPid() { return getpid(); }

pid_t KernelTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Runs in the child on the forking thread, the child's only thread.
void RefreshInChild() {
  __atomic_store_n(&host_ids::g_pid, KernelPid(), __ATOMIC_RELAXED);
  host_ids::t_tid = KernelTid();
}

// The handler is registered before the ID is stored, so a fork by another
// thread while the library loads still leaves the child its own ID.
__attribute__((constructor)) void InstallIdCache() {
  if (pthread_atfork(nullptr, nullptr, RefreshInChild) != 0) return;
  __atomic_store_n(&host_ids::g_pid, KernelPid(), __ATOMIC_RELAXED);
  __atomic_store_n(&g_cacheEnabled, true, __ATOMIC_RELAXED);
}

}  // namespace

namespace host_ids {

pid_t g_pid = 0;
__thread pid_t t_tid = 0;

pid_t GetpidUncached() { return KernelPid(); }

pid_t GettidFirstCall() {
  const pid_t tid = KernelTid();
  if (__atomic_load_n(&g_cacheEnabled, __ATOMIC_RELAXED)) t_tid = tid;
  return tid;
}

}  // namespace host_ids

}  // namespace lum_platform
