// LumOsUtils: the operating-system services of the runtime, as static
// members. Every member may be called from any thread; none keeps state
// beyond what its comment says.
#pragma once

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"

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

  // Process identity: the platform's answer at every call, also in a child
  // right after fork.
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
};
