// Text from a file on its way out: one function per place it goes. A log's
// texts and names are any bytes; each output gets them in the form that is
// safe and unambiguous there.
//
//   terminal   Visible, AppendVisible, AppendShown, AppendQuoted (UTF-8 kept,
//              controls and tricks escaped); Printable (one column a byte)
//   JSON       AppendJsonString (a string), AppendUtf8 (the text alone)
//   CSV        AppendCsvCell
//   HTML       Html (element text and attribute values)
//   script     ScriptSafe (JSON inside a <script> element)
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumlog {

// Length of the valid UTF-8 sequence at p (1 to 4), or 0; n >= 1.
size_t Utf8Length(const uint8_t* p, size_t n);

// For a terminal, unambiguous: printable characters as they are; backslash,
// control characters, C1 and bidi controls, and bytes that are not UTF-8 as
// C-style escapes ("\\", "\n", "\x1b", "\u202e"). `quote` is escaped too.
std::string Visible(std::string_view s, char quote = 0);
void AppendVisible(std::string& out, std::string_view s, char quote = 0);
// The same into a buffer: a name as it is (AppendShown) or a text quoted
// (AppendQuoted).
void AppendShown(fmt::memory_buffer& out, std::string_view s, char quote = 0);
void AppendQuoted(fmt::memory_buffer& out, std::string_view s);
// For a terminal where each byte must take one column (top, diff's tables):
// printable ASCII as it is, every other byte as \xNN.
std::string Printable(std::string_view s);

// For machines, always valid UTF-8: a JSON string, or the text alone. A
// byte that is not part of valid UTF-8 becomes the private-use character
// U+10FF00 plus the byte's value; a character of that range in the text
// goes out as its four bytes in the same form, so the bytes always come back.
void AppendJsonString(fmt::memory_buffer& out, std::string_view s);
// The escaped text of a JSON string, without its quotes.
void AppendJsonText(fmt::memory_buffer& out, std::string_view s);
void AppendUtf8(fmt::memory_buffer& out, std::string_view s);
// A CSV cell: as it is when plain ASCII without separators, quotes, line
// ends or a leading space; else quoted, quotes doubled, in AppendUtf8's form.
void AppendCsvCell(fmt::memory_buffer& out, std::string_view s);
// Whether a CSV cell goes out as it is.
bool CsvPlain(std::string_view s);
// AppendCsvCell's rule for any sink: `raw` gets what goes out as it is (a
// plain cell, the quotes), `utf8` what goes out in AppendUtf8's form.
template <typename Raw, typename Utf8>
void CsvCellParts(std::string_view s, Raw raw, Utf8 utf8) {
  if (CsvPlain(s)) {
    raw(s);
    return;
  }
  raw(std::string_view("\""));
  size_t from = 0;
  for (size_t at; (at = s.find('"', from)) != std::string_view::npos; from = at + 1) {
    utf8(s.substr(from, at + 1 - from));
    raw(std::string_view("\""));
  }
  utf8(s.substr(from));
  raw(std::string_view("\""));
}

// For HTML text and attribute values: < > & " as entities.
std::string Html(std::string_view s);
// JSON that may sit inside a <script> element: < > & as \u escapes.
std::string ScriptSafe(std::string_view json);

}  // namespace lumlog
