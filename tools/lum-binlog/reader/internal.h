// What the decoder's stages share inside the reader (not for its users).
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "tools/lum-binlog/reader/escape.h"
#include "tools/lum-binlog/reader/schema.h"

namespace lumlog {
namespace reader_internal {

inline std::string Hex2(unsigned b) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  s += digits[(b >> 4) & 15];
  s += digits[b & 15];
  return s;
}

inline std::string Quoted(std::string_view s) { return "\"" + Visible(s, '"') + "\""; }

// Bytes of a number field.
inline size_t Width(FieldType t) { return t == FieldType::kU32 || t == FieldType::kEnum ? 4 : 8; }


// Reads a NUL-terminated text at p; false when the window ends first.
inline bool TakeText(const uint8_t*& p, const uint8_t* end, std::string_view* text) {
  const void* nul = memchr(p, 0, size_t(end - p));
  if (!nul) return false;
  const uint8_t* n = static_cast<const uint8_t*>(nul);
  *text = std::string_view(reinterpret_cast<const char*>(p), size_t(n - p));
  p = n + 1;
  return true;
}


}  // namespace reader_internal
}  // namespace lumlog
