// The parts of the property interface that do not depend on where the
// values come from, shared by the host and Android back ends.
#pragma once

#include <string.h>

#include "platform/bionic.h"
#include "platform/system_properties.h"

namespace lum_platform {
namespace properties_detail {

// Stores `found` (may be null or empty) or else the default; returns the length.
inline int StoreValue(char* value, const char* found, const char* defaultValue) {
  const char* chosen = (found != nullptr && found[0] != '\0') ? found : defaultValue;
  if (chosen == nullptr) chosen = "";
  Strlcpy(value, chosen, kPropertyValueMax);
  return static_cast<int>(strlen(value));
}

inline bool ParseBool(const char* text, bool defaultValue) {
  static const char* const kTrue[] = {"1", "y", "yes", "on", "true"};
  static const char* const kFalse[] = {"0", "n", "no", "off", "false"};
  for (const char* word : kTrue) {
    if (strcmp(text, word) == 0) return true;
  }
  for (const char* word : kFalse) {
    if (strcmp(text, word) == 0) return false;
  }
  return defaultValue;
}

}  // namespace properties_detail
}  // namespace lum_platform
