// The text outputs of lum-binlog: dump lines, JSON Lines and CSV tables,
// written through one buffered sink.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lum-binlog/reader/binlog_reader.h"

// The few calls of the output's hot loop, inlined wherever they are used.
#define LUM_OUT_INLINE inline __attribute__((always_inline))

namespace lumlog {

// A buffered writer to a stdio stream; remembers a failed write. The hot
// paths write into reserved room with no call per piece.
class Output {
 public:
  // Bytes readable past the end of a padded text (see Padded).
  static constexpr size_t kPad = 32;

  explicit Output(FILE* f) : f_(f) { buf_.reserve(f ? (512u << 10) : 256); }
  ~Output() { Flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  fmt::memory_buffer& buf() { return buf_; }
  // Room for `n` more bytes: write them from the pointer, then Done(end).
  LUM_OUT_INLINE char* Room(size_t n) {
    const size_t size = buf_.size();
    if (size + n > buf_.capacity()) buf_.reserve(std::max(size + n, buf_.capacity() * 2));
    return buf_.data() + size;
  }
  LUM_OUT_INLINE void Done(char* end) { buf_.try_resize(size_t(end - buf_.data())); }

  LUM_OUT_INLINE void Append(std::string_view s) {
    char* p = Room(s.size());
    memcpy(p, s.data(), s.size());
    Done(p + s.size());
  }
  // A text followed by at least kPad readable bytes: copied in fixed-size
  // moves.
  LUM_OUT_INLINE void AppendPadded(const char* s, size_t n) {
    char* p = Room(n + kPad);
    memcpy(p, s, kPad);
    if (n > kPad) memcpy(p + kPad, s + kPad, n - kPad);
    Done(p + n);
  }
  LUM_OUT_INLINE void Put(char c) {
    char* p = Room(1);
    *p = c;
    Done(p + 1);
  }
  LUM_OUT_INLINE void Number(uint64_t v) {
    char* p = Room(20);
    Done(WriteDecimal(p, v));
  }
  void Hex(uint64_t v);
  // v as "0x" and hex digits at p (at most 18 bytes); returns the end.
  static char* WriteHex(char* p, uint64_t v);
  // Sends the buffer on once it holds enough to be worth a write.
  void MaybeFlush() {
    if (buf_.size() >= (256u << 10)) Flush();
  }
  void Flush();
  bool ok() const { return ok_; }

  // v in decimal at p (at most 20 bytes); returns the end.
  static LUM_OUT_INLINE char* WriteDecimal(char* p, uint64_t v) {
    static const char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    static constexpr uint64_t kPowers[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                           10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                           100000000000ull, 1000000000000ull, 10000000000000ull,
                                           100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                           100000000000000000ull, 1000000000000000000ull,
                                           10000000000000000000ull};
    if (v < 100) {  // most values of a log
      if (v < 10) {
        *p = char('0' + v);
        return p + 1;
      }
      memcpy(p, kPairs + 2 * v, 2);
      return p + 2;
    }
    // The digits from the bit length (1233/4096 is about log10(2)); v | 1
    // has as many digits as v, and at least one.
    const uint64_t w = v | 1;
    const unsigned t = unsigned(64 - __builtin_clzll(w)) * 1233 >> 12;
    const unsigned digits = t + 1 - (w < kPowers[t]);
    char* end = p + digits;
    char* q = end;
    while (v > 0xffffffffu) {
      const unsigned r = unsigned(v % 100);
      v /= 100;
      q -= 2;
      memcpy(q, kPairs + 2 * r, 2);
    }
    // The rest in 32-bit arithmetic, which divides by constants faster.
    uint32_t x = uint32_t(v);
    // Four digits a step while there are more than four (offsets).
    while (x >= 10000) {
      const uint32_t r = x % 10000;
      x /= 10000;
      q -= 4;
      memcpy(q, kPairs + 2 * (r / 100), 2);
      memcpy(q + 2, kPairs + 2 * (r % 100), 2);
    }
    if (x >= 100) {
      const uint32_t r = x % 100;
      x /= 100;
      q -= 2;
      memcpy(q, kPairs + 2 * r, 2);
    }
    if (x >= 10) {
      q -= 2;
      memcpy(q, kPairs + 2 * x, 2);
    } else {
      *--q = char('0' + x);
    }
    return end;
  }

 private:
  FILE* f_;
  fmt::memory_buffer buf_;
  bool ok_ = true;
};

// A text kept with kPad bytes of padding, for Output::AppendPadded.
struct Padded {
  std::string bytes;  // the text, then the padding
  size_t n = 0;
  Padded() = default;
  explicit Padded(std::string_view s) : bytes(s), n(s.size()) { bytes.append(Output::kPad, '\0'); }
  void AppendTo(Output& out) const { out.AppendPadded(bytes.data(), n); }
};

// For a person: s as Visible() shows it, without quotes (names) or quoted
// with C-style escapes (texts).
void AppendShown(Output& out, std::string_view s, char quote = 0);
void AppendEscaped(Output& out, std::string_view s);
// For machines, always valid UTF-8: a JSON string, or the text alone. A
// byte that is not part of valid UTF-8 becomes the private-use character
// U+10FF00 plus the byte's value; a character of that range in the text
// goes out as its four bytes in the same form, so the bytes always come back.
void AppendJsonString(Output& out, std::string_view s);
void AppendUtf8(Output& out, std::string_view s);

// One value as a person reads it: enumeration names, hex addresses, quoted
// texts; arrays as their element count.
void AppendValue(Output& out, const FieldDef& field, const Value& value, const Record& rec);

// dump: one line per item; elements indented under their array field.
void DumpItem(Output& out, const Item& item);

// json: one object per line, with "type" in every object.
class JsonWriter {
 public:
  void Write(Output& out, const Item& item);

 private:
  void WriteRecord(Output& out, const Record& rec, bool element, bool grouped);
  struct Keys {
    const KindDef* kind = nullptr;
    Padded head, elementHead;  // {"type":"record","kind":"...","offset": / {"kind":...
    std::vector<Padded> keys;  // ,"key": for each field ({"key": for the first)
    // When every key fits kPad bytes: the keys again, one per kPad-byte
    // slot, and their lengths; copied with no size test or string to load.
    std::string slots;
    std::vector<uint8_t> slotLen;
    size_t room = 0;           // the most a record of numbers only takes
    std::vector<const EnumDef*> enums;  // of the "e" fields, when `room` was reckoned
  };
  char* WriteNumbers(char* p, const Keys& keys, const Record& rec, bool element, bool grouped);
  const std::vector<Padded>& EnumNamesOf(const EnumDef* e);
  const Keys& KeysFor(const KindDef* kind);
  // The value's name as a JSON string, or null when it has none.
  const Padded* EnumJson(const FieldDef& field, uint64_t v);
  std::vector<Keys> cache_ = std::vector<Keys>(256);  // by kind id
  struct EnumNames {
    const EnumDef* def = nullptr;
    std::vector<Padded> json;
  };
  std::vector<EnumNames> enums_ = std::vector<EnumNames>(256);  // by enumeration id
};

// csv --kind: one table; elements of the kind anywhere get rows too, with
// the offset of the record that holds them. When the columns change (the
// kind defined again with other fields, or named later by an element array),
// an empty line ends the table and a new header starts the next one, so that
// every table keeps one width.
class CsvWriter {
 public:
  explicit CsvWriter(std::string kind) : kind_(std::move(kind)) {}
  void Write(Output& out, const Item& item);
  bool found() const { return found_; }

 private:
  void Header(Output& out, const KindDef& k);
  void Row(Output& out, const Record& rec, const Record* parent);
  void Visit(Output& out, const Record& rec, const Record* parent);
  bool Matches(const KindDef* kind);
  void AppendCell(Output& out, std::string_view s);
  std::string kind_;
  const KindDef* headerKind_ = nullptr;  // the kind of the rows so far
  bool headerElement_ = false;
  std::string header_;  // the header line written last
  struct Match {
    const KindDef* kind = nullptr;
    bool match = false;
  };
  std::vector<Match> matches_ = std::vector<Match>(256);  // by kind id
  bool found_ = false;
};

}  // namespace lumlog
