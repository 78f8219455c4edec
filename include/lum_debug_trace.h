// Entry tracing and the graphics memory view, debugging aids for the driver.
#pragma once

#include <cstdint>

#include "lum_export.h"

// Placed at the top of a function, prints "entering NAME(). " when built and
// "leaving NAME(). " when it goes out of scope, while its groups meet
// `groupMask` of g_lumDbgInfo: the enter line needs the group at
// construction, the leave line at construction and at destruction. A null
// name prints nothing. The name is the caller's, normally a constant.
class LUM_EXPORT LumDbgEntryPointAuto {
 public:
  LumDbgEntryPointAuto(const char* name, uint32_t groups);
  ~LumDbgEntryPointAuto();
  LumDbgEntryPointAuto(const LumDbgEntryPointAuto&) = delete;
  LumDbgEntryPointAuto& operator=(const LumDbgEntryPointAuto&) = delete;

  const char* functionName;  // null: this object stays silent
  uint32_t groups;
};

static_assert(__builtin_offsetof(LumDbgEntryPointAuto, functionName) == 0 &&
                  __builtin_offsetof(LumDbgEntryPointAuto, groups) == 8 && sizeof(LumDbgEntryPointAuto) == 16,
              "LumDbgEntryPointAuto layout");

enum : uint32_t { LumDbgViewWords = 1024 };

// Copies min(wordCount, 1024) 32-bit words from `source` into the process's
// one view buffer, zeroes the rest, and returns the buffer. Each call
// overwrites it; not for concurrent use.
LUM_EXPORT uint32_t* LumDbgViewGraphicsMem(void* source, unsigned int wordCount);
