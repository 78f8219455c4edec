// The buffered sink of lum-binlog's text outputs (dump.h, json_writer.h,
// csv_writer.h), its number formatting, and the escapes of escape.h into it.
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

  // Where the buffer goes instead of a stream (OrderedOutput::Part).
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual bool Write(const char* data, size_t n) = 0;
  };

  explicit Output(FILE* f) : f_(f) { buf_.reserve(f ? (512u << 10) : 256); }
  explicit Output(Sink* sink) : f_(nullptr), sink_(sink) { buf_.reserve(512u << 10); }
  // A scratch buffer, sent nowhere.
  explicit Output(std::nullptr_t) : Output(static_cast<FILE*>(nullptr)) {}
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

  static LUM_OUT_INLINE char* Pair(char* p, uint32_t v) {
    static const char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    memcpy(p, kPairs + 2 * v, 2);
    return p + 2;
  }
  // The next two digits of y, a fraction in 32.32 fixed point: the fraction
  // times 100.
  static LUM_OUT_INLINE char* NextPair(char* p, uint64_t& y) {
    y = uint64_t(uint32_t(y)) * 100;
    return Pair(p, uint32_t(y >> 32));
  }
  // The first digit or two of y's integer part (below 100), one digit when
  // `one`.
  static LUM_OUT_INLINE char* Lead(char* p, uint64_t y, bool one) {
    if (one) {
      *p = char('0' + (y >> 32));
      return p + 1;
    }
    return Pair(p, uint32_t(y >> 32));
  }
  // v above 32 bits in decimal (out of line).
  static char* WriteDecimal64(char* p, uint64_t v);
  // x < 10^4 as exactly 4 digits.
  static LUM_OUT_INLINE char* Four(char* p, uint32_t x) {
    uint64_t y = uint64_t(x) * 42949673u;  // x / 100: 2^32 / 100 rounded up
    p = Pair(p, uint32_t(y >> 32));
    return NextPair(p, y);
  }
  // r < 10^8 as exactly 8 digits.
  static LUM_OUT_INLINE char* Eight(char* p, uint32_t r) {
    const uint32_t high = r / 10000;
    p = Four(p, high);
    return Four(p, r - high * 10000);
  }
  // v in decimal at p (at most 20 bytes); returns the end.
  //
  // Left to right, two digits a step with no division: the number is taken
  // as a fraction of a power of 100 in 32.32 fixed point (multiplied by that
  // power's inverse, rounded up), whose integer part is the first digits;
  // each step multiplies the fraction by 100. The constants are exact
  // enough for every 32-bit value (checked for all of them).
  static LUM_OUT_INLINE char* WriteDecimal(char* p, uint64_t v) {
    if (v < 100) {  // most values of a log
      if (v < 10) {
        *p = char('0' + v);
        return p + 1;
      }
      return Pair(p, uint32_t(v));
    }
    if (v > 0xffffffffu) return WriteDecimal64(p, v);  // rare
    const uint32_t n = uint32_t(v);
    if (n < 10000) {
      uint64_t y = uint64_t(n) * 42949673u;  // n / 100: 2^32 / 100 rounded up
      p = Lead(p, y, n < 1000);
      return NextPair(p, y);
    }
    if (n < 1000000) {
      uint64_t y = uint64_t(n) * 429497u;  // n / 10^4
      p = Lead(p, y, n < 100000);
      p = NextPair(p, y);
      return NextPair(p, y);
    }
    if (n < 100000000) {
      uint64_t y = uint64_t(n) * 281474977u >> 16;  // n / 10^6, with 16 more bits
      p = Lead(p, y, n < 10000000);
      p = NextPair(p, y);
      p = NextPair(p, y);
      return NextPair(p, y);
    }
    // Nine or ten digits (offsets in a large log): the first one or two,
    // then eight.
    const uint32_t high = n / 100000000;
    p = high < 10 ? (*p = char('0' + high), p + 1) : Pair(p, high);
    return Eight(p, n - high * 100000000);
  }

 private:
  FILE* f_;
  Sink* sink_ = nullptr;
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

// The escapes of escape.h into an Output. A long text goes out in pieces,
// the output sent on between them, so that its escaped form (up to four
// times as long) is never whole in memory.
void AppendShown(Output& out, std::string_view s, char quote = 0);
void AppendEscaped(Output& out, std::string_view s);
void AppendJsonString(Output& out, std::string_view s);
void AppendUtf8(Output& out, std::string_view s);
void AppendCsvCell(Output& out, std::string_view s);

// One value as a person reads it: enumeration names, hex addresses, quoted
// texts; arrays as their element count.
void AppendValue(Output& out, const FieldDef& field, const Value& value, const Record& rec);

}  // namespace lumlog
