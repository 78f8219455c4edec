// System properties from bionic's property area.
#include <sys/system_properties.h>

#include "platform/properties_common.h"

namespace lum_platform {

int PropertyGet(const char* key, char* value, const char* defaultValue) {
  char found[PROP_VALUE_MAX] = "";
  // A null key leaves the buffer empty, as an unset property does, and StoreValue then picks the
  // default.
  if (key != nullptr) __system_property_get(key, found);
  return properties_detail::StoreValue(value, found, defaultValue);
}

bool PropertyGetBool(const char* key, bool defaultValue) {
  char found[PROP_VALUE_MAX] = "";
  // The call returns the value's length, so 0 covers both unset and empty.
  if (key == nullptr || __system_property_get(key, found) <= 0) return defaultValue;
  return properties_detail::ParseBool(found, defaultValue);
}

}  // namespace lum_platform
