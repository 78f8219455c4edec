// The platform's system properties, read by the profiler lookup and the
// pre-rotation switch.
//
// On Android they come from bionic's property area. On a host the stand-in
// reads "key=value" lines from the text file lum_paths::kPropertyFile
// ("/data/local.prop", the place Android itself reads local overrides from
// on debuggable builds), anew at every call; blank lines and lines starting
// with '#' are skipped and a later line for the same key wins. Hidden inside
// the library.
#pragma once

namespace lum_platform {

// Size of a property value buffer, terminator included.
enum : int { kPropertyValueMax = 92 };

// Copies the value of `key` into `value` (kPropertyValueMax bytes, always
// terminated) and returns its length. An unset or empty property gives
// `defaultValue` (cut to fit) instead, or "" when that is null.
int PropertyGet(const char* key, char* value, const char* defaultValue);

// "1", "y", "yes", "on", "true" are true; "0", "n", "no", "off", "false"
// are false; anything else, or no value, gives `defaultValue`.
bool PropertyGetBool(const char* key, bool defaultValue);

}  // namespace lum_platform
