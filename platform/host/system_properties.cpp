// Host stand-in of the system properties: "key=value" lines in a text file.
#include <stdio.h>
#include <string.h>

#include "platform/device_paths.h"
#include "platform/properties_common.h"

namespace lum_platform {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Finds the last value of `key` in the property file; false when the file
// or the key is missing. Lines that do not fit the buffer are skipped whole.
bool LookUp(const char* key, char* found, size_t foundSize) {
  FILE* file = fopen(lum_paths::kPropertyFile, "re");
  if (file == nullptr) return false;
  bool hit = false;
  char line[1024];
  bool skipping = false;  // inside the rest of an overlong line
  while (fgets(line, sizeof line, file) != nullptr) {
    const size_t length = strlen(line);
    const bool whole = length > 0 && line[length - 1] == '\n';
    if (skipping || (!whole && !feof(file))) {
      skipping = !whole;
      continue;
    }
    char* start = line;
    while (IsSpace(*start)) ++start;
    if (*start == '\0' || *start == '#') continue;
    char* equals = strchr(start, '=');
    if (equals == nullptr) continue;
    char* keyEnd = equals;
    while (keyEnd > start && IsSpace(keyEnd[-1])) --keyEnd;
    *keyEnd = '\0';
    if (strcmp(start, key) != 0) continue;
    char* value = equals + 1;
    while (IsSpace(*value)) ++value;
    char* valueEnd = value + strlen(value);
    while (valueEnd > value && IsSpace(valueEnd[-1])) --valueEnd;
    *valueEnd = '\0';
    Strlcpy(found, value, foundSize);
    hit = true;
  }
  fclose(file);
  return hit;
}

}  // namespace

int PropertyGet(const char* key, char* value, const char* defaultValue) {
  char found[kPropertyValueMax];
  const bool hit = key != nullptr && LookUp(key, found, sizeof found);
  return properties_detail::StoreValue(value, hit ? found : nullptr, defaultValue);
}

bool PropertyGetBool(const char* key, bool defaultValue) {
  char found[kPropertyValueMax];
  if (key == nullptr || !LookUp(key, found, sizeof found) || found[0] == '\0') return defaultValue;
  return properties_detail::ParseBool(found, defaultValue);
}

}  // namespace lum_platform
