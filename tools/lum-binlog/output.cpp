#include "tools/lum-binlog/output.h"

#include <algorithm>
#include <cstring>

#include "tools/lum-binlog/display.h"

namespace lumlog {

void Output::Hex(uint64_t v) { Done(WriteHex(Room(18), v)); }

// The digits above the last eight first (at most twelve of them: 32-bit
// arithmetic for the first few), then eight and eight.
char* Output::WriteDecimal64(char* p, uint64_t v) {
  const uint64_t high = v / 100000000;
  const uint32_t low = uint32_t(v - high * 100000000);
  if (high > 0xffffffffu) {
    const uint64_t top = high / 100000000;  // below 10^4
    p = WriteDecimal(p, top);
    p = Eight(p, uint32_t(high - top * 100000000));
  } else {
    p = WriteDecimal(p, high);
  }
  return Eight(p, low);
}

namespace {

// The 8 hex digits of x as 8 bytes, the first digit in the lowest byte:
// each nibble spread to a byte of its own, then made its character, in
// 64-bit steps with no loop or table.
inline uint64_t HexEight(uint32_t x) {
  uint64_t y = x;
  y = (y | y << 16) & 0x0000ffff0000ffffull;
  y = (y | y << 8) & 0x00ff00ff00ff00ffull;
  y = (y | y << 4) & 0x0f0f0f0f0f0f0f0full;  // byte k: nibble k
  const uint64_t letters = ((y + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;  // nibbles above 9
  y += 0x3030303030303030ull + letters * ('a' - '0' - 10);
  return __builtin_bswap64(y);
}

}  // namespace

// Addresses, in every line of a draw: the value shifted so that its first
// digit is the top nibble, all 16 digits written, the end put after the
// digits that count (the bytes past it are room the caller reserved).
char* Output::WriteHex(char* p, uint64_t v) {
  const int digits = v ? (67 - __builtin_clzll(v)) / 4 : 1;
  const uint64_t top = v << ((64 - 4 * digits) % 64);
  const uint64_t high = HexEight(uint32_t(top >> 32)), low = HexEight(uint32_t(top));
  *p++ = '0';
  *p++ = 'x';
  memcpy(p, &high, 8);
  memcpy(p + 8, &low, 8);
  return p + digits;
}

void Output::Flush() {
  if (sink_) {
    if (buf_.size() && !sink_->Write(buf_.data(), buf_.size())) ok_ = false;
    buf_.clear();
    return;
  }
  if (!f_) return;  // a scratch buffer
  if (buf_.size() && fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
  buf_.clear();
}

namespace {

// A long text goes out in pieces, the output sent on between them. The
// pieces are cut before a byte that continues no character: each escape
// treats a character, or a byte that is not one, alone, so the pieces come
// out as the whole would.
constexpr size_t kTextPiece = 64u << 10;

template <typename Write>
void InPieces(Output& out, std::string_view s, Write write) {
  if (s.size() <= kTextPiece) {
    write(s);
    return;
  }
  while (!s.empty()) {
    size_t n = std::min(s.size(), kTextPiece);
    size_t at = n;
    while (at > 0 && at < s.size() && (uint8_t(s[at]) & 0xc0) == 0x80) --at;
    if (at > 0) n = at;  // else bytes that continue nothing: any cut is one
    write(s.substr(0, n));
    out.MaybeFlush();
    s.remove_prefix(n);
  }
}

}  // namespace

void AppendShown(Output& out, std::string_view s, char quote) {
  InPieces(out, s, [&](std::string_view piece) { AppendShown(out.buf(), piece, quote); });
}

void AppendEscaped(Output& out, std::string_view s) {
  out.Put('"');
  AppendShown(out, s, '"');
  out.Put('"');
}

void AppendJsonString(Output& out, std::string_view s) {
  out.Put('"');
  InPieces(out, s, [&](std::string_view piece) { AppendJsonText(out.buf(), piece); });
  out.Put('"');
}

void AppendUtf8(Output& out, std::string_view s) {
  InPieces(out, s, [&](std::string_view piece) { AppendUtf8(out.buf(), piece); });
}

void AppendCsvCell(Output& out, std::string_view s) {
  CsvCellParts(
      s, [&](std::string_view raw) { InPieces(out, raw, [&](std::string_view piece) { out.Append(piece); }); },
      [&](std::string_view text) { AppendUtf8(out, text); });
}

void AppendValue(Output& out, const FieldDef& field, const Value& value, const Record& rec) {
  switch (field.type) {
    case FieldType::kU32:
    case FieldType::kU64:
      out.Number(value.num);
      break;
    case FieldType::kEnum:
      if (const char* name = Schema::EnumName(field, value.num)) AppendShown(out, name);
      else out.Number(value.num);
      break;
    case FieldType::kPtr:
      out.Hex(value.num);
      break;
    case FieldType::kText:
      AppendEscaped(out, value.text);
      break;
    case FieldType::kArray: {
      const Array& a = rec.arrays[value.array];
      out.Number(a.count);
      out.Append(a.count == 1 ? " element" : " elements");
      if (a.groups) fmt::format_to(std::back_inserter(out.buf()), " in {} groups", a.groups);
      break;
    }
  }
}

}  // namespace lumlog
