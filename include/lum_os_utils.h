// LumOsUtils: the operating-system services of the runtime, as static
// members. Every member may be called from any thread; none keeps state
// beyond what its comment says.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lum_export.h"
#include "lum_memory.h"

class LumFile;

class LUM_EXPORT LumOsUtils {
 public:
  // Memory services. MallocAligned blocks go back through FreeAligned.
  // The alignment must be a non-zero power of two and a multiple of the
  // pointer size, else null.
  static void* MallocAligned(uint64_t size, uint64_t alignment);
  // Resizing aligned blocks is not supported: always null, `block` untouched.
  static void* ReallocAligned(void* block, uint64_t size, uint64_t alignment);
  static void FreeAligned(void* block);
  static int64_t PageSize();
  // 0 on success; 1 when the address or length is not whole pages or the
  // platform refuses. Only the two low bits of `access` are used.
  static int MemoryProtect(void* address, uint64_t length, LumAccessType access);

  // Process identity, cached as bionic caches it: the process ID once per
  // process, the thread ID once per thread, both refreshed in a child by a
  // fork handler, so a call costs no system call and a forked child sees its
  // own IDs at once. A child made without the fork handlers (the clone
  // system call itself, vfork) keeps the parent's IDs.
  static int32_t GetProcessID();
  static int32_t GetThreadID();
  // The program's short name, owned by the C library.
  static const char* GetProcessName();
  // 1 when `buffer` holds the path of this library's own file (cut to fit,
  // always terminated), 0 when the linker cannot tell.
  static int GetModuleName(char* buffer, unsigned long size);

  // Dynamic libraries. LibMap resolves every symbol at once and, with the
  // OS debug group on, prints the linker's reason on failure.
  static void* LibMap(const char* path);
  static int LibUnmap(void* handle);  // always 0; null is a no-op
  static void* LibGetaddr(void* handle, const char* name);  // null handle: null

  // Bounded formatting: the formatted length, or -1 when the text was cut
  // (the buffer is then terminated at its last byte).
  static int32_t Snprintf(char* buffer, uint64_t size, const char* format, ...)
      LUM_PRINTF_FORMAT(3, 4);
  // One line of at most 511 characters to the system log or the debug file.
  static void LogSystem(const char* format, ...) LUM_PRINTF_FORMAT(1, 2);

  // CPUs from the kernel's sysfs lists, read anew at every call. Online:
  // the count, and the CPUs below 32 as bits of `mask` (must not be null);
  // 0 with `mask` untouched when the list cannot be read; a reversed range
  // ("5-3") adds nothing, only its start counts. Present: the size of the
  // list's first range, 1 when there is none or no list; a reversed range
  // counts as none.
  static uint32_t CpuGetOnlineCount(uint32_t* mask);
  static uint32_t CpuGetTotalCount();

  // With profiling switched on by property, the profiler shim library's
  // path (the caller destroys it); null when profiling is off.
  static LumFile* GetProfilerShimLibrary();

  // A new temporary file in the first place of the device that takes one,
  // or null. `name` (may be null) receives its path, or "" when none was
  // made or the path does not fit `size`. The caller closes and removes it.
  // The file is created exclusively (never an existing name, never through
  // a symbolic link) with mode 0600, readable by its owner only; a name that
  // exists is passed over for the next counter value in the same place (a
  // few tries), then the next place.
  static FILE* GetTempFile(char* name, uint32_t size);
  // A stream writing into a growing heap buffer (open_memstream); null when
  // either pointer is null. The caller frees the buffer with free().
  static FILE* GetMemoryFile(char** buffer, size_t* size);
  // Appends `text` (and "\n" when `newline` is exactly 1) to this thread's
  // own file "/data/misc/gpu/<prefix>_<pid>_<tid>.log"; opens and closes
  // it at every call. A null prefix does nothing. A file at the name that is
  // not a regular file of this user with one link (a FIFO, another user's
  // file, a hard or symbolic link) is left alone and the line dropped.
  static void LogToFileThreaded(const char* prefix, const char* text, int newline);
  // Writes `text` (and "\n" when `newline` is 1) and flushes: the flush
  // result, or 0 for a null stream; EOF when any of the write was lost, also
  // on an unbuffered stream.
  static int LogToFile(FILE* stream, const char* text, int newline);

  // Affinity of the main thread (the thread whose ID is the process ID) or
  // of the calling thread to the CPUs of `mask`: 0, or -1 when refused.
  static int SetProcessAffinity(uint32_t mask);
  static int SetThreadAffinity(uint32_t mask);
  // 0 when the thread runs and its handle is in `handle`, else 1.
  static int ThreadCreate(void* (*start)(void*), void* argument, long* handle);
  static int ThreadJoin(long handle);  // the platform's result, 0 on success
  // Fork handlers (each may be null), registered for this library: 0 or 1.
  static int AtFork(void (*prepare)(), void (*parent)(), void (*child)());
  // Status 0 raises SIGTERM, which handlers may catch; any other status
  // raises SIGKILL, after one debug line of the OS group when `function`
  // is known.
  static void ProcessExit(int status, unsigned int line, const char* function);
  // Milliseconds since an arbitrary fixed point, in clock ticks (10 ms at
  // 100 ticks a second).
  static int64_t Timestamp();
  static void CurrentTime(unsigned long* seconds, unsigned int* microseconds);
  static int Usleep(unsigned int microseconds);  // the platform's result
  // zlib format, default level. `length` holds the destination's capacity
  // on entry and the length produced on return, or 0 when zlib failed (a
  // destination too small, input that is not zlib data), never the partial
  // length zlib leaves behind.
  static void Compress(char* destination, unsigned int* length, const char* source,
                       unsigned int sourceLength);
  static void Uncompress(char* destination, unsigned int* length, const char* source,
                         unsigned int sourceLength);
  // 0 when property "debug.prerotation.disable" reads the number 1, else 1.
  static int PreRotationEnabled();
};

// Clears all 128 bytes of `set`, then adds CPU i for each bit i of `mask`.
LUM_EXPORT void FillCpuSetStruct(cpu_set_t* set, uint32_t mask);

static_assert(sizeof(cpu_set_t) == 128, "the platform's CPU set holds 1024 CPUs");

// Names the profiler lookup uses, exported so that the driver library uses
// the same ones. Writable, and read anew at every use.
LUM_EXPORT extern const char* PROP_PROFILER_ENABLED;    // "debug.egl.profiler"
LUM_EXPORT extern const char* PROP_LIBRARY_PATH;        // "persist.sys.ovr.profiler.lib64"
LUM_EXPORT extern const char* PROP_DEBUG_LIBRARY_PATH;  // "debug.egl.profiler.lib64"
LUM_EXPORT extern const char* PROP_DEBUGGABLE;          // "ro.debuggable"
LUM_EXPORT extern const char* DEFAULT_LIBRARY_NAME;     // "libtracekit_lum.so"
