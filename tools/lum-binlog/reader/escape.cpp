/*
 * Rewrites arbitrary bytes into the form that each kind of output needs. The terminal writers that
 * keep UTF-8, and the JSON and CSV ones, rest on Utf8Length: where it finds no valid character
 * they handle one byte and try again at the next, so no input is dropped. JSON and CSV ask through
 * KeptLength, which also turns down the characters that stand for stray bytes. Html and ScriptSafe
 * replace only markup characters and let other bytes through.
 */
#include "tools/lum-binlog/reader/escape.h"

namespace lumlog {
namespace {

inline void Append(fmt::memory_buffer& out, std::string_view s) { out.append(s.data(), s.data() + s.size()); }

}  // namespace

size_t Utf8Length(const uint8_t* p, size_t n) {
  const uint8_t c = p[0];
  size_t len;
  uint32_t min;
  if (c < 0x80) return 1;
  // `min` is the smallest code point that needs this length, to refuse overlong forms: c0 af
  // decodes to 2f, below 80, and gives 0.
  if ((c & 0xe0) == 0xc0) { len = 2; min = 0x80; }
  else if ((c & 0xf0) == 0xe0) { len = 3; min = 0x800; }
  else if ((c & 0xf8) == 0xf0) { len = 4; min = 0x10000; }
  else return 0;
  if (n < len) return 0;
  // Keeps the payload bits of the first byte: for e2 82 ac the mask is 0f, and 2, 02 and 2c join
  // to 20ac.
  uint32_t cp = c & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3f);
  }
  // Surrogates are refused as well: ed a0 80 has the right shape but decodes to d800.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

void AppendVisible(std::string& out, std::string_view s, char quote) {
  static const char hex[] = "0123456789abcdef";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    const uint8_t c = *p;
    if (c >= 0x20 && c < 0x7f) {
      // The backslash is doubled so that a backslash and an n in the text differ from an escaped
      // newline.
      if (c == '\\' || (quote && c == uint8_t(quote))) out += '\\';
      out += char(c);
      ++p;
      continue;
    }
    if (c == '\n') { out += "\\n"; ++p; continue; }
    if (c == '\r') { out += "\\r"; ++p; continue; }
    if (c == '\t') { out += "\\t"; ++p; continue; }
    // The ASCII left here is control characters and 7f. Utf8Length would give 1 for them and let
    // them through; 0 sends them to the \x form.
    const size_t n = c < 0x80 ? 0 : Utf8Length(p, size_t(e - p));
    if (n == 0) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++p;
      continue;
    }
    uint32_t cp = c & (0x7f >> n);
    for (size_t i = 1; i < n; ++i) cp = cp << 6 | (p[i] & 0x3f);
    // C1 controls, and the invisible and direction-changing marks that can
    // make a line read as something else.
    if (cp < 0xa0 || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
        (cp >= 0x2066 && cp <= 0x2069) || cp == 0xfeff) {
      out += "\\u";
      // Four digits are enough, as the largest character matched above is feff.
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
  }
}

std::string Visible(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size());
  AppendVisible(out, s, quote);
  return out;
}

void AppendShown(fmt::memory_buffer& out, std::string_view s, char quote) {
  size_t i = 0;
  while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) < 0x7f && s[i] != '\\' && s[i] != quote) ++i;
  // The scan passes only bytes that AppendVisible copies unchanged, so a plain name needs no
  // temporary string.
  if (i == s.size()) {
    Append(out, s);
    return;
  }
  std::string shown;
  AppendVisible(shown, s, quote);
  Append(out, shown);
}

void AppendQuoted(fmt::memory_buffer& out, std::string_view s) {
  out.push_back('"');
  AppendShown(out, s, '"');
  out.push_back('"');
}

namespace {

// The private-use character that stands for a byte that is not UTF-8.
void AppendByteChar(fmt::memory_buffer& out, uint8_t b) {
  // These are the UTF-8 bytes of U+10FF00 + b: for 80 they are f4 8f be 80, which is U+10FF80.
  const char c[4] = {char(0xf4), char(0x8f), char(0xbc | (b >> 6)), char(0x80 | (b & 63))};
  out.append(c, c + 4);
}

// Length of the UTF-8 character at p that may go out as it is: 0 for bytes
// that are not UTF-8 and for the characters that stand for such bytes.
inline size_t KeptLength(const uint8_t* p, size_t n) {
  const size_t len = Utf8Length(p, n);
  // A third byte of bc or more means U+10FF00 to U+10FFFF. After the 0 the caller replaces f4
  // alone, then each of the three continuation bytes in turn, as none of them can start a
  // character.
  if (len == 4 && p[0] == 0xf4 && p[1] == 0x8f && p[2] >= 0xbc) return 0;
  return len;
}

}  // namespace

void AppendJsonString(fmt::memory_buffer& out, std::string_view s) {
  out.push_back('"');
  AppendJsonText(out, s);
  out.push_back('"');
}

void AppendJsonText(fmt::memory_buffer& out, std::string_view s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    // Plain runs go out in one piece.
    const uint8_t* run = p;
    while (p < e && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p > run) out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == e) break;
    const uint8_t c = *p;
    if (c == '"') { Append(out, "\\\""); ++p; }
    else if (c == '\\') { Append(out, "\\\\"); ++p; }
    else if (c == '\n') { Append(out, "\\n"); ++p; }
    else if (c == '\t') { Append(out, "\\t"); ++p; }
    else if (c == '\r') { Append(out, "\\r"); ++p; }
    else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(u, u + 6);
      ++p;
    } else {
      const size_t n = KeptLength(p, size_t(e - p));
      if (n) {
        out.append(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + n));
        p += n;
      } else {
        AppendByteChar(out, c);
        ++p;
      }
    }
  }
}

void AppendUtf8(fmt::memory_buffer& out, std::string_view s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    const uint8_t* run = p;
    while (p < e && *p < 0x80) ++p;
    if (p > run) out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == e) break;
    const size_t n = KeptLength(p, size_t(e - p));
    if (n) {
      out.append(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + n));
      p += n;
    } else {
      // Only one byte is taken, so a valid character right after a broken sequence is still found.
      AppendByteChar(out, *p++);
    }
  }
}

bool CsvPlain(std::string_view s) {
  bool plain = s.empty() || s.front() != ' ';
  for (size_t i = 0; plain && i < s.size(); ++i) {
    const uint8_t c = uint8_t(s[i]);
    // Bytes from 80 up make a cell not plain, because a plain one goes out raw and would skip the
    // UTF-8 check.
    plain = c != ',' && c != '"' && c != '\r' && c != '\n' && c < 0x80;
  }
  return plain;
}

// The cell a"b goes out as a quote, a", a quote, b and a quote, which makes "a""b". Cutting after
// a quote cannot split a character, since continuation bytes are 80 or above.
void AppendCsvCell(fmt::memory_buffer& out, std::string_view s) {
  CsvCellParts(
      s, [&](std::string_view raw) { Append(out, raw); }, [&](std::string_view text) { AppendUtf8(out, text); });
}

std::string Printable(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  // Unsigned, since c >> 4 indexes `hex`: a negative char would index before it.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The single quote is left as it is, so an attribute value must stand in double quotes.
std::string Html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ScriptSafe(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace lumlog
