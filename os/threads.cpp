// LumOsUtils: CPU affinity, threads, fork handlers and ending the process.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>

#include "lum_debug.h"
#include "lum_os_utils.h"

static_assert(sizeof(long) == sizeof(pthread_t), "a thread handle travels in a long");

void FillCpuSetStruct(cpu_set_t* set, uint32_t mask) {
  memset(set, 0, sizeof *set);
  // Only CPUs 0 to 31 can be reached from a mask.
  for (unsigned cpu = 0; cpu < 32; ++cpu) {
    if (mask & (uint32_t{1} << cpu)) CPU_SET(cpu, set);
  }
}

int LumOsUtils::SetProcessAffinity(uint32_t mask) {
  cpu_set_t set;
  FillCpuSetStruct(&set, mask);
  // The kernel applies it to the thread whose ID is the process ID: the
  // main thread, whichever thread calls.
  return sched_setaffinity(GetProcessID(), sizeof set, &set);
}

int LumOsUtils::SetThreadAffinity(uint32_t mask) {
  cpu_set_t set;
  FillCpuSetStruct(&set, mask);
  return sched_setaffinity(GetThreadID(), sizeof set, &set);
}

int LumOsUtils::ThreadCreate(void* (*start)(void*), void* argument, long* handle) {
  // Without a place for the handle the thread could never be joined.
  if (handle == nullptr) return 1;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, start, argument) != 0) return 1;
  *handle = static_cast<long>(thread);
  return 0;
}

int LumOsUtils::ThreadJoin(long handle) { return pthread_join(static_cast<pthread_t>(handle), nullptr); }

// pthread_atfork registers on behalf of the object that calls it, this
// library, so the C library drops the handlers should it ever be unloaded.
int LumOsUtils::AtFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  return pthread_atfork(prepare, parent, child) == 0 ? 0 : 1;
}

void LumOsUtils::ProcessExit(int status, unsigned int line, const char* function) {
  if (status == 0) {
    // A request the process's handlers may intercept; nothing is printed.
    raise(SIGTERM);
    return;
  }
  if (function != nullptr && (g_lumDbgInfo.groupMask & LumDebugGroupOs) != 0) {
    LumDbgOutputMsg("Exiting the process %s from function %s and line %d with status %d", GetProcessName(),
                    function, static_cast<int>(line), status);
  }
  raise(SIGKILL);
}
