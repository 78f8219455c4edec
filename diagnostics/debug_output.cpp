// Debug output: the settings record, bounded formatting and the line writer.
//
// Nothing here allocates, locks or reports an error; every buffer is on the
// caller's stack, so any number of threads may print at once.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <cstdint>

#include "diagnostics/debug_info.h"
#include "diagnostics/format_text.h"
#include "lum_debug.h"
#include "lum_os_utils.h"
#include "platform/bionic.h"
#include "platform/system_log.h"

// Written by the driver library, read anew at every use (debug_info.h).
LumDbgInfo g_lumDbgInfo;

using lum_diagnostics::FormatText;

namespace {

constexpr size_t kLineBytes = 512;      // the line writer: 511 characters
constexpr size_t kMessageBytes = 4096;  // the message functions: 4095

}  // namespace

int32_t LumOsUtils::Snprintf(char* buffer, uint64_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  // The result is the formatted length while the text fits and -1 once it
  // was cut. The comparison is exact: a size above INT32_MAX read as 32 bits
  // could look smaller than the text and send the terminator far beyond the
  // text. For every size up to INT32_MAX this is the 32-bit comparison.
  if (n < 0 || static_cast<uint64_t>(n) < size) return n;
  if (size == 0) return n;
  buffer[size - 1] = '\0';
  return -1;
}

void LumOsUtils::LogSystem(const char* format, ...) {
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  (void)FormatText(line, sizeof line, format, args);
  va_end(args);

  // Each field is loaded once: the driver may change the record at any time.
  const uint32_t mode = lum_diagnostics::DbgOutputMode();
  FILE* const file = lum_diagnostics::DbgOutputFile();
  // File mode without a file is a fault of the record's writer; the line
  // then goes to the system log rather than nowhere.
  if (mode == LumDbgOutputModeFile && file != nullptr) {
    // Two writes, no flush: the stream's lock keeps each write whole.
    fwrite(line, 1, strlen(line), file);
    fwrite("\n", 1, 1, file);
    return;
  }
  lum_platform::LogWrite(lum_platform::kLogInfo, "Talven", line);
}

void LumDbgOutputMsg(const char* format, ...) {
  char text[kMessageBytes];
  va_list args;
  va_start(args, format);
  (void)FormatText(text, sizeof text, format, args);
  va_end(args);
  LumOsUtils::LogSystem("%s", text);
}

void LumDbgAdvancedOutputMsg(const char* file, const char* function, uint32_t line,
                             const char* format, ...) {
  char text[kMessageBytes] = {};
  char number[16];
  // "%d": the line is shown as a signed number, 4294967295 as -1.
  snprintf(number, sizeof number, "%d", static_cast<int32_t>(line));
  lum_platform::Strlcpy(text, file, sizeof text);
  lum_platform::Strlcat(text, " : ", sizeof text);
  lum_platform::Strlcat(text, number, sizeof text);
  lum_platform::Strlcat(text, " <", sizeof text);
  lum_platform::Strlcat(text, function, sizeof text);
  lum_platform::Strlcat(text, "> ", sizeof text);

  // The message bound keeps prefix and message within 4094 characters.
  const size_t used = strlen(text);
  if (used < sizeof text - 1) {
    va_list args;
    va_start(args, format);
    (void)FormatText(text + used, sizeof text - 1 - used, format, args);
    va_end(args);
  }
  LumOsUtils::LogSystem("%s", text);
}
