// LumOsUtils: the pre-rotation switch, a system property.
#include <stdlib.h>

#include "lum_os_utils.h"
#include "platform/system_properties.h"

int LumOsUtils::PreRotationEnabled() {
  char value[lum_platform::kPropertyValueMax];
  lum_platform::PropertyGet("debug.prerotation.disable", value, "0");
  // The leading decimal number, as atoi reads it, but saturating instead of
  // overflowing on a long run of digits; only exactly 1 disables.
  const long number = strtol(value, nullptr, 10);
  return number == 1 ? 0 : 1;
}
