// Debug output settings and message functions.
//
// The driver library fills g_lumDbgInfo, at any time and from any thread;
// this library only reads it, one field at a time with a relaxed atomic load,
// anew at every use. A message belongs to debug groups and
// is printed only when its group bits meet `groupMask`: the caller tests
// that before calling LumDbgOutputMsg or LumDbgAdvancedOutputMsg.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lum_export.h"

enum LumDebugGroup : uint32_t {
  LumDebugGroupOs = 0x10,  // operating-system services
};

enum : uint32_t {
  LumDbgOutputModeLog = 0,   // Android system log (any value but 1)
  LumDbgOutputModeFile = 1,  // outputFile
};

enum : uint32_t {
  LumDbgFlagKhrToBinLog = 0x400,  // KHR messages also go to the binary log
};

// Size of the record, fixed so that the driver's words behind the four
// fields below have a known home: 256 bytes in all.
enum : uint32_t { LumDbgInfoDriverWords = 59 };

struct LumDbgInfo {
  FILE* outputFile;     // destination while outputMode is 1
  uint32_t outputMode;  // 1: outputFile; else the system log
  uint32_t groupMask;   // enabled debug groups
  uint32_t debugFlags;  // LumDbgFlag*
  uint32_t driverWords[LumDbgInfoDriverWords];  // the driver library's own
};

LUM_EXPORT extern LumDbgInfo g_lumDbgInfo;

// Formats into 4096 bytes and hands the text to LumOsUtils::LogSystem: one
// line, cut to 511 characters, to the system log or, in file mode, to
// outputFile followed by a "\n" of its own (unflushed). So a format needs no
// newline: one that ends with "\n" gives an empty line after it in file mode.
LUM_EXPORT void LumDbgOutputMsg(const char* format, ...) LUM_PRINTF_FORMAT(1, 2);
// Prefixes "file : line <function> " and hands the text to LogSystem.
LUM_EXPORT void LumDbgAdvancedOutputMsg(const char* file, const char* function, uint32_t line,
                                        const char* format, ...) LUM_PRINTF_FORMAT(4, 5);

static_assert(__builtin_offsetof(LumDbgInfo, outputFile) == 0 && __builtin_offsetof(LumDbgInfo, outputMode) == 8 &&
                  __builtin_offsetof(LumDbgInfo, groupMask) == 12 &&
                  __builtin_offsetof(LumDbgInfo, debugFlags) == 16 && sizeof(LumDbgInfo) == 256,
              "g_lumDbgInfo layout");
