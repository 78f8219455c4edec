// The platform's system log. On Android this is liblog; on a host the
// stand-in writes one readable line per call to standard error:
//   "I/Talven: text"
// (priority letter, tag, text). Hidden inside the library.
#pragma once

namespace lum_platform {

enum LogPriority : int {
  kLogVerbose = 2,
  kLogDebug = 3,
  kLogInfo = 4,  // ANDROID_LOG_INFO
  kLogWarn = 5,
  kLogError = 6,
  kLogFatal = 7,
};

// Writes `text` as one line; percent signs are not interpreted.
void LogWrite(int priority, const char* tag, const char* text);

}  // namespace lum_platform
