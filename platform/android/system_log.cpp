// The system log on Android: liblog.
#include "platform/system_log.h"

#include <android/log.h>

namespace lum_platform {

void LogWrite(int priority, const char* tag, const char* text) {
  // "%s": percent signs in the finished text are not interpreted again.
  __android_log_print(priority, tag, "%s", text);
}

}  // namespace lum_platform
