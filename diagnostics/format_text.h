// Bounded formatting of a caller's format into a fixed buffer: debug lines,
// KHR message slots and the binary log's text records.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <cstddef>

namespace lum_diagnostics {

// vsnprintf into `buffer` of `size` bytes (at least 1), cut to size - 1
// characters and terminated. A null format or a formatting error leaves an
// empty text rather than whatever the C library left behind, and gives -1;
// otherwise the result is vsnprintf's, the length of the whole formatted
// text (which may hold a NUL of its own, from "%c").
inline int FormatText(char* buffer, size_t size, const char* format, va_list args) {
  const int n = format == nullptr ? -1 : vsnprintf(buffer, size, format, args);
  if (n < 0) buffer[0] = '\0';
  return n;
}

}  // namespace lum_diagnostics
