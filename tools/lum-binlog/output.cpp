#include "tools/lum-binlog/output.h"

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
  if (!f_) return;  // a scratch buffer
  if (buf_.size() && fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
  buf_.clear();
}

namespace {

// A long text goes out in pieces, the output sent on between them, so that
// its escaped form (up to four times as long) is never whole in memory.
// The pieces are cut before a byte that continues no character: each
// writer below treats a character, or a byte that is not one, alone, so
// the pieces come out as the whole would.
constexpr size_t kTextPiece = 64u << 10;

template <typename Write>
bool InPieces(Output& out, std::string_view s, Write write) {
  if (s.size() <= kTextPiece) return false;
  while (!s.empty()) {
    size_t n = std::min(s.size(), kTextPiece);
    size_t at = n;
    while (at > 0 && at < s.size() && (uint8_t(s[at]) & 0xc0) == 0x80) --at;
    if (at > 0) n = at;  // else bytes that continue nothing: any cut is one
    write(s.substr(0, n));
    out.MaybeFlush();
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace

void AppendShown(Output& out, std::string_view s, char quote) {
  if (InPieces(out, s, [&](std::string_view piece) { AppendShown(out, piece, quote); })) return;
  size_t i = 0;
  while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) < 0x7f && s[i] != '\\' && s[i] != quote) ++i;
  if (i == s.size()) {
    out.Append(s);
    return;
  }
  std::string shown;
  AppendVisible(shown, s, quote);
  out.Append(shown);
}

void AppendEscaped(Output& out, std::string_view s) {
  out.Put('"');
  AppendShown(out, s, '"');
  out.Put('"');
}

namespace {

// The private-use character that stands for a byte that is not UTF-8.
void AppendByteChar(Output& out, uint8_t b) {
  const char c[4] = {char(0xf4), char(0x8f), char(0xbc | (b >> 6)), char(0x80 | (b & 63))};
  out.buf().append(c, c + 4);
}

// Length of the UTF-8 character at p that may go out as it is: 0 for bytes
// that are not UTF-8 and for the characters that stand for such bytes.
inline size_t KeptLength(const uint8_t* p, size_t n) {
  const size_t len = Utf8Length(p, n);
  if (len == 4 && p[0] == 0xf4 && p[1] == 0x8f && p[2] >= 0xbc) return 0;
  return len;
}

}  // namespace

namespace {
void AppendJsonPiece(Output& out, std::string_view s);
}

void AppendJsonString(Output& out, std::string_view s) {
  out.Put('"');
  if (!InPieces(out, s, [&](std::string_view piece) { AppendJsonPiece(out, piece); })) AppendJsonPiece(out, s);
  out.Put('"');
}

namespace {

void AppendJsonPiece(Output& out, std::string_view s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    // Plain runs go out in one piece.
    const uint8_t* run = p;
    while (p < e && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p > run) out.buf().append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == e) break;
    const uint8_t c = *p;
    if (c == '"') { out.Append("\\\""); ++p; }
    else if (c == '\\') { out.Append("\\\\"); ++p; }
    else if (c == '\n') { out.Append("\\n"); ++p; }
    else if (c == '\t') { out.Append("\\t"); ++p; }
    else if (c == '\r') { out.Append("\\r"); ++p; }
    else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.buf().append(u, u + 6);
      ++p;
    } else {
      const size_t n = KeptLength(p, size_t(e - p));
      if (n) {
        out.buf().append(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + n));
        p += n;
      } else {
        AppendByteChar(out, c);
        ++p;
      }
    }
  }
}

}  // namespace

void AppendUtf8(Output& out, std::string_view s) {
  if (InPieces(out, s, [&](std::string_view piece) { AppendUtf8(out, piece); })) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    const uint8_t* run = p;
    while (p < e && *p < 0x80) ++p;
    if (p > run) out.buf().append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == e) break;
    const size_t n = KeptLength(p, size_t(e - p));
    if (n) {
      out.buf().append(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + n));
      p += n;
    } else {
      AppendByteChar(out, *p++);
    }
  }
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

namespace {

void Offset(Output& out, uint64_t offset) {
  fmt::format_to(std::back_inserter(out.buf()), "0x{:08x}", offset);
}

void Indent(Output& out, int depth) {
  for (int i = 0; i < depth; ++i) out.Append("    ");
}

// A value of a dump line; a KHR message's source, type and severity in
// their display form.
void DumpValue(Output& out, const Record& rec, size_t i, bool khr) {
  const FieldDef& f = rec.kind->fields[i];
  const KhrField k = khr ? KhrFieldOf(*rec.kind, i) : KhrField::kNone;
  if (k == KhrField::kSeverity) {
    out.Append(KhrSeverityText(rec.values[i].num));
  } else if (k != KhrField::kNone && Schema::EnumName(f, rec.values[i].num)) {
    AppendShown(out, KhrEnumText(k, Schema::EnumName(f, rec.values[i].num)));
  } else {
    AppendValue(out, f, rec.values[i], rec);
  }
}

void DumpRecord(Output& out, const Record& rec, int depth) {
  const bool khr = rec.kind->name == "KHRDebug";
  Offset(out, rec.offset);
  out.Append("  ");
  Indent(out, depth);
  AppendShown(out, rec.kind->name);
  const auto& fields = rec.kind->fields;
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == FieldType::kArray) continue;
    out.Append(first ? "  " : ", ");
    first = false;
    AppendShown(out, fields[i].display);
    out.Put('=');
    DumpValue(out, rec, i, khr);
  }
  out.Put('\n');
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != FieldType::kArray) continue;
    const Array& a = rec.array(i);
    out.Append("            ");
    Indent(out, depth + 1);
    AppendShown(out, fields[i].display);
    out.Append(": ");
    AppendValue(out, fields[i], rec.values[i], rec);
    out.Put('\n');
    if (a.groups == 0) {
      for (uint32_t k = 0; k < a.count; ++k) DumpRecord(out, a[k], depth + 2);
      continue;
    }
    uint32_t k = 0;
    for (uint32_t g = 0; g <= a.groups; ++g) {
      if (g == a.groups && k == a.count) break;  // no elements after the last group
      out.Append("            ");
      Indent(out, depth + 2);
      if (g < a.groups) fmt::format_to(std::back_inserter(out.buf()), "group {}\n", g);
      else out.Append("after the last group\n");
      for (; k < a.count && a[k].group == g; ++k) DumpRecord(out, a[k], depth + 3);
    }
  }
}

}  // namespace

void DumpItem(Output& out, const Item& item) {
  switch (item.type) {
    case Item::kKindDef: {
      const KindDef& k = *item.kind;
      Offset(out, item.offset);
      fmt::format_to(std::back_inserter(out.buf()), "  define kind {:#04x} ", k.id);
      AppendEscaped(out, k.name);
      out.Put(':');
      for (size_t i = 0; i < k.fields.size(); ++i) {
        out.Append(i ? ", " : " ");
        AppendEscaped(out, k.fields[i].name);
      }
      out.Put('\n');
      break;
    }
    case Item::kEnumDef: {
      const EnumDef& e = *item.enumDef;
      Offset(out, item.offset);
      fmt::format_to(std::back_inserter(out.buf()), "  define enum {:#04x} ", e.id);
      AppendEscaped(out, e.name);
      out.Put(':');
      for (size_t i = 0; i < e.values.size(); ++i) {
        fmt::format_to(std::back_inserter(out.buf()), "{}{}=", i ? ", " : " ", i);
        AppendEscaped(out, e.values[i]);
      }
      out.Put('\n');
      break;
    }
    case Item::kRecord:
      DumpRecord(out, *item.record, 0);
      break;
    case Item::kDiagnostic:
      break;
  }
  out.MaybeFlush();
}

const JsonWriter::Keys& JsonWriter::KeysFor(const KindDef* kind) {
  Keys& k = cache_[kind->id];
  if (k.kind == kind) {
    // An enumeration defined after the kind's first record names its
    // values from then on: the room for them changes.
    bool same = true;
    for (size_t i = 0; i < kind->enumFields.size(); ++i)
      same = same && kind->fields[kind->enumFields[i]].enumDef == k.enums[i];
    if (same) return k;
  }
  k.kind = kind;
  k.enums.clear();
  for (uint32_t i : kind->enumFields) k.enums.push_back(kind->fields[i].enumDef);
  Output tmp(nullptr);
  auto text = [&] { return std::string_view(tmp.buf().data(), tmp.buf().size()); };
  tmp.Append("\"kind\":");
  AppendJsonString(tmp, kind->name);
  tmp.Append(",\"offset\":");
  k.elementHead = Padded("{" + std::string(text()));
  k.head = Padded("{\"type\":\"record\"," + std::string(text()));
  k.keys.clear();
  // Head, offset, group, "fields", braces, and the padding of the last copy.
  k.room = k.head.n + 20 + 9 + 20 + 10 + 3 + Output::kPad;
  k.runRoom.assign(kind->fields.size(), 0);
  size_t runStart = 0;
  for (size_t i = 0; i < kind->fields.size(); ++i) {
    const FieldDef& f = kind->fields[i];
    tmp.buf().clear();
    tmp.Put(i ? ',' : '{');
    AppendJsonString(tmp, f.key);
    tmp.Put(':');
    k.keys.emplace_back(text());
    size_t value = 22;  // a number, quoted or not; an address in hex
    if (f.type == FieldType::kEnum && f.enumDef)
      for (const Padded& name : EnumNamesOf(f.enumDef)) value = std::max(value, name.n);
    k.room += k.keys.back().n + value;
    if (kind->runFields[i]) {
      runStart = i;
      k.runRoom[i] = Output::kPad;  // the padding of the run's last copy
    }
    if (f.type != FieldType::kText && f.type != FieldType::kArray) k.runRoom[runStart] += k.keys.back().n + value;
  }
  k.slots.clear();
  k.slotLen.clear();
  k.pieces.clear();
  if (std::all_of(k.keys.begin(), k.keys.end(), [](const Padded& key) { return key.n <= Output::kPad; })) {
    k.slots.assign(k.keys.size() * Output::kPad, '\0');
    for (size_t i = 0; i < k.keys.size(); ++i) {
      memcpy(&k.slots[i * Output::kPad], k.keys[i].bytes.data(), k.keys[i].n);
      k.slotLen.push_back(uint8_t(k.keys[i].n));
    }
    if (kind->fixedSize && !kind->hasEnums) {
      uint32_t run = 0;
      for (FieldType t : kind->types) {
        if (t == FieldType::kU32) {
          ++run;
          continue;
        }
        k.pieces.push_back({run, t == FieldType::kU64 ? Keys::kDecimal64 : Keys::kHex64});
        run = 0;
      }
      k.pieces.push_back({run, Keys::kNone});
    }
  }
  return k;
}

const std::vector<Padded>& JsonWriter::EnumNamesOf(const EnumDef* e) {
  EnumNames& names = enums_[e->id];
  if (names.def != e) {
    names.def = e;
    names.json.clear();
    Output tmp(nullptr);
    for (const std::string& name : e->values) {
      tmp.buf().clear();
      AppendJsonString(tmp, name);
      names.json.emplace_back(std::string_view(tmp.buf().data(), tmp.buf().size()));
    }
  }
  return names.json;
}

const Padded* JsonWriter::EnumJson(const FieldDef& field, uint64_t v) {
  const EnumDef* e = field.enumDef;
  if (!e || v >= e->values.size()) return nullptr;
  return &EnumNamesOf(e)[v];
}

namespace {

// Room for t.n + kPad bytes at p.
inline char* Copy(char* p, const Padded& t) {
  constexpr size_t kPad = Output::kPad;
  const char* s = t.bytes.data();
  memcpy(p, s, kPad);
  if (t.n > kPad) {
    // Up to twice the padding in fixed moves: the padding covers the excess.
    if (t.n <= 2 * kPad) memcpy(p + kPad, s + kPad, kPad);
    else memcpy(p + kPad, s + kPad, t.n - kPad);
  }
  return p + t.n;
}

inline char* Literal(char* p, const char* s, size_t n) {
  memcpy(p, s, n);
  return p + n;
}

inline char* HexTo(char* p, uint64_t v) {
  return Output::WriteHex(p, v);
}

}  // namespace

// 64-bit values as strings, so that a field's JSON type never depends on
// its value; enumeration values by name where they have one.
LUM_OUT_INLINE char* JsonWriter::WriteNumberValue(char* p, FieldType type, const FieldDef& field, uint64_t v) {
  switch (type) {
    case FieldType::kU32:
      return Output::WriteDecimal(p, v);
    case FieldType::kU64:
      *p++ = '"';
      p = Output::WriteDecimal(p, v);
      *p++ = '"';
      return p;
    case FieldType::kEnum:
      if (const Padded* name = EnumJson(field, v)) return Copy(p, *name);
      return Output::WriteDecimal(p, v);
    case FieldType::kPtr:
      *p++ = '"';
      p = HexTo(p, v);
      *p++ = '"';
      return p;
    default:
      return p;
  }
}

// A record of numbers only, the bulk of a log, written through one pointer
// into room reserved for it (Keys::room).
LUM_OUT_INLINE char* JsonWriter::WriteNumbers(char* p, const Keys& keys, const Record& rec, bool element,
                                              bool grouped) {
  p = Copy(p, element ? keys.elementHead : keys.head);
  p = Output::WriteDecimal(p, rec.offset);
  if (grouped) {
    p = Literal(p, ",\"group\":", 9);
    p = Output::WriteDecimal(p, rec.group);
  }
  p = Literal(p, ",\"fields\":", 10);
  const KindDef& kind = *rec.kind;
  const size_t n = kind.types.size();
  const FieldType* types = kind.types.data();
  const Padded* key = keys.keys.data();
  const Value* values = rec.values.data();
  if (n == 0) *p++ = '{';
  if (!kind.hasEnums && kind.valueBytes == 4 * n) {
    // 32-bit values only (most draws, a bucket's bins).
    if (keys.slotLen.size() == n) {
      const char* slot = keys.slots.data();
      const uint8_t* len = keys.slotLen.data();
      for (size_t i = 0; i < n; ++i, slot += Output::kPad) {
        memcpy(p, slot, Output::kPad);
        p = Output::WriteDecimal(p + len[i], values[i].num);
      }
      *p++ = '}';
      *p++ = '}';
      return p;
    }
    for (size_t i = 0; i < n; ++i) {
      p = Copy(p, key[i]);
      p = Output::WriteDecimal(p, values[i].num);
    }
    *p++ = '}';
    *p++ = '}';
    return p;
  }
  // Keys from their fixed slots when they all fit one (the usual case).
  const bool slots = keys.slotLen.size() == n;
  for (size_t i = 0; i < n; ++i) {
    if (slots) {
      memcpy(p, keys.slots.data() + i * Output::kPad, Output::kPad);
      p += keys.slotLen[i];
    } else {
      p = Copy(p, key[i]);
    }
    p = WriteNumberValue(p, types[i], kind.fields[i], values[i].num);
  }
  *p++ = '}';
  *p++ = '}';
  return p;
}

// A top-level record of numbers only without enumerations, its values read
// from its bytes (the reader does not decode them: ReadsValuesOf) by the
// plan KeysFor made for the kind: keys in fixed slots, the values in pieces
// of 32-bit runs each ended by one 64-bit value, made once per definition.
LUM_OUT_INLINE char* JsonWriter::WriteFromBytes(char* p, const Keys& keys, const Record& rec,
                                                const uint8_t* bytes) {
  const KindDef& kind = *rec.kind;
  const size_t n = kind.types.size();
  const uint8_t* q = bytes + 1;
  if (keys.pieces.empty()) {
    // Keys longer than a slot: the values decoded for WriteNumbers.
    if (scratch_.size() < n) scratch_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = kind.valueOffsets[i];
      scratch_[i].num = kind.types[i] == FieldType::kU32 ? uint64_t(Load32(q + at)) : Load64(q + at);
    }
    Record copy = rec;
    copy.values = {&scratch_, 0, uint32_t(n)};
    return WriteNumbers(p, keys, copy, false, false);
  }
  p = Copy(p, keys.head);
  p = Output::WriteDecimal(p, rec.offset);
  p = Literal(p, ",\"fields\":", 10);
  if (n == 0) *p++ = '{';
  // The values lie one after the other: q walks them.
  const char* slot = keys.slots.data();
  const uint8_t* len = keys.slotLen.data();
  for (const Keys::Piece& piece : keys.pieces) {
    for (uint32_t i = 0; i < piece.run; ++i, slot += Output::kPad, q += 4) {
      memcpy(p, slot, Output::kPad);
      p = Output::WriteDecimal(p + *len++, Load32(q));
    }
    if (piece.tail == Keys::kNone) break;
    memcpy(p, slot, Output::kPad);
    p += *len++;
    slot += Output::kPad;
    *p++ = '"';
    p = piece.tail == Keys::kHex64 ? HexTo(p, Load64(q)) : Output::WriteDecimal(p, Load64(q));
    *p++ = '"';
    q += 8;
  }
  *p++ = '}';
  *p++ = '}';
  return p;
}

void JsonWriter::WriteRecord(Output& out, const Record& rec, bool element, bool grouped) {
  const Keys& keys = KeysOf(rec.kind);
  if (rec.kind->fixedSize) {
    char* p = out.Room(keys.room);
    out.Done(WriteNumbers(p, keys, rec, element, grouped));
    return;
  }
  (element ? keys.elementHead : keys.head).AppendTo(out);
  out.Number(rec.offset);
  if (grouped) {
    out.Append(",\"group\":");
    out.Number(rec.group);
  }
  out.Append(",\"fields\":");
  const auto& fields = rec.kind->fields;
  if (fields.empty()) out.Put('{');
  bool groups = false;
  const KindDef& kind = *rec.kind;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (kind.runFields[i] > 1) {
      // A run of numbers (most of a bucket) through one reservation.
      const size_t end = i + kind.runFields[i];
      char* p = out.Room(keys.runRoom[i]);
      for (; i < end; ++i) {
        p = Copy(p, keys.keys[i]);
        p = WriteNumberValue(p, kind.types[i], fields[i], rec.values[i].num);
      }
      out.Done(p);
      --i;
      continue;
    }
    keys.keys[i].AppendTo(out);
    const FieldDef& f = fields[i];
    const Value& v = rec.values[i];
    switch (f.type) {
      case FieldType::kU32:
        out.Number(v.num);
        break;
      case FieldType::kU64: {
        // Beyond 2^53 a JSON number loses digits in many readers: every
        // 64-bit value is a string of its decimal digits.
        char* p = out.Room(22);
        *p = '"';
        p = Output::WriteDecimal(p + 1, v.num);
        *p = '"';
        out.Done(p + 1);
        break;
      }
      case FieldType::kEnum:
        if (const Padded* name = EnumJson(f, v.num)) name->AppendTo(out);
        else out.Number(v.num);
        break;
      case FieldType::kPtr:
        out.Put('"');
        out.Hex(v.num);
        out.Put('"');
        break;
      case FieldType::kText:
        AppendJsonString(out, v.text);
        break;
      case FieldType::kArray: {
        const Array& a = rec.arrays[v.array];
        if (a.groups) groups = true;
        out.Put('[');
        if (a.count && a.kind->fixedSize) {
          // Bins and the like: one reservation for the whole array.
          const Keys& ek = KeysOf(a.kind);
          char* p = out.Room(size_t(a.count) * (ek.room + 1));
          for (uint32_t k = 0; k < a.count; ++k) {
            if (k) *p++ = ',';
            p = WriteNumbers(p, ek, a[k], true, a.groups > 0);
          }
          out.Done(p);
        } else {
          for (uint32_t k = 0; k < a.count; ++k) {
            if (k) out.Put(',');
            WriteRecord(out, a[k], true, a.groups > 0);
          }
        }
        out.Put(']');
        break;
      }
    }
  }
  out.Put('}');
  if (groups) {
    out.Append(",\"groups\":{");
    bool first = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].type != FieldType::kArray) continue;
      const Array& a = rec.array(i);
      if (!a.groups) continue;
      if (!first) out.Put(',');
      first = false;
      AppendJsonString(out, fields[i].key);
      out.Put(':');
      out.Number(a.groups);
    }
    out.Put('}');
  }
  out.Put('}');
}

void JsonWriter::Write(Output& out, const Item& item) {
  switch (item.type) {
    case Item::kKindDef: {
      const KindDef& k = *item.kind;
      out.Append("{\"type\":\"kind\",\"id\":");
      out.Number(k.id);
      out.Append(",\"offset\":");
      out.Number(item.offset);
      out.Append(",\"name\":");
      AppendJsonString(out, k.name);
      out.Append(",\"fields\":[");
      for (size_t i = 0; i < k.fields.size(); ++i) {
        if (i) out.Put(',');
        AppendJsonString(out, k.fields[i].name);
      }
      out.Append("]}\n");
      break;
    }
    case Item::kEnumDef: {
      const EnumDef& e = *item.enumDef;
      out.Append("{\"type\":\"enum\",\"id\":");
      out.Number(e.id);
      out.Append(",\"offset\":");
      out.Number(item.offset);
      out.Append(",\"name\":");
      AppendJsonString(out, e.name);
      out.Append(",\"values\":[");
      for (size_t i = 0; i < e.values.size(); ++i) {
        if (i) out.Put(',');
        AppendJsonString(out, e.values[i]);
      }
      out.Append("]}\n");
      break;
    }
    case Item::kRecord: {
      const Record& rec = *item.record;
      if (rec.kind->fixedSize && !rec.kind->hasEnums) {
        // The bulk of a log: the whole line in one reservation.
        const Keys& keys = KeysOf(rec.kind);
        char* p = WriteFromBytes(out.Room(keys.room + 1), keys, rec, item.bytes);
        *p++ = '\n';
        out.Done(p);
        break;
      }
      WriteRecord(out, rec, false, false);
      out.Put('\n');
      break;
    }
    case Item::kDiagnostic:
      break;
  }
  out.MaybeFlush();
}

void CsvWriter::AppendCell(Output& out, std::string_view s) {
  bool plain = s.empty() || s.front() != ' ';
  for (size_t i = 0; plain && i < s.size(); ++i) {
    const uint8_t c = uint8_t(s[i]);
    plain = c != ',' && c != '"' && c != '\r' && c != '\n' && c < 0x80;
  }
  if (plain) {
    if (!InPieces(out, s, [&](std::string_view piece) { out.Append(piece); })) out.Append(s);
    return;
  }
  out.Put('"');
  size_t from = 0;
  for (size_t at; (at = s.find('"', from)) != std::string_view::npos; from = at + 1) {
    AppendUtf8(out, s.substr(from, at + 1 - from));
    out.Put('"');
  }
  AppendUtf8(out, s.substr(from));
  out.Put('"');
}

void CsvWriter::Header(Output& out, const KindDef& k) {
  headerKind_ = &k;
  headerElement_ = k.isElement;
  Output text(nullptr);
  text.Append("offset");
  if (k.isElement) text.Append(",record offset,group");
  for (const FieldDef& f : k.fields) {
    text.Put(',');
    AppendCell(text, f.key);
  }
  text.Put('\n');
  const std::string_view h(text.buf().data(), text.buf().size());
  if (h == header_) return;
  // Other columns: the table so far ends, one of the new width begins.
  if (!header_.empty()) out.Put('\n');
  header_.assign(h);
  out.Append(h);
}

void CsvWriter::Row(Output& out, const Record& rec, const Record* parent) {
  const KindDef& k = *rec.kind;
  if (&k != headerKind_ || k.isElement != headerElement_) Header(out, k);
  if (k.fixedSize && !k.hasEnums) {
    // Numbers only: one reservation for the row.
    char* p = out.Room(64 + 22 * k.fields.size());
    p = Output::WriteDecimal(p, rec.offset);
    if (k.isElement) {
      *p++ = ',';
      if (parent) p = Output::WriteDecimal(p, parent->offset);
      *p++ = ',';
      p = Output::WriteDecimal(p, rec.group);
    }
    const size_t n = k.types.size();
    for (size_t i = 0; i < n; ++i) {
      *p++ = ',';
      if (k.types[i] == FieldType::kPtr) p = HexTo(p, rec.values[i].num);
      else p = Output::WriteDecimal(p, rec.values[i].num);
    }
    *p++ = '\n';
    out.Done(p);
    return;
  }
  out.Number(rec.offset);
  if (k.isElement) {
    out.Put(',');
    if (parent) out.Number(parent->offset);
    out.Put(',');
    out.Number(rec.group);
  }
  for (size_t i = 0; i < k.fields.size(); ++i) {
    out.Put(',');
    const FieldDef& f = k.fields[i];
    const Value& v = rec.values[i];
    switch (f.type) {
      case FieldType::kU32:
      case FieldType::kU64:
        out.Number(v.num);
        break;
      case FieldType::kPtr:
        out.Hex(v.num);
        break;
      case FieldType::kEnum:
        if (const char* name = Schema::EnumName(f, v.num)) AppendCell(out, name);
        else out.Number(v.num);
        break;
      case FieldType::kText:
        AppendCell(out, v.text);
        break;
      case FieldType::kArray:
        out.Number(rec.array(i).count);
        break;
    }
  }
  out.Put('\n');
}

bool CsvWriter::Matches(const KindDef* kind) {
  Match& m = matches_[kind->id];
  if (m.kind != kind) {
    m.kind = kind;
    m.match = kind->name == kind_;
  }
  return m.match;
}

void CsvWriter::Visit(Output& out, const Record& rec, const Record* parent) {
  if (Matches(rec.kind)) {
    found_ = true;
    Row(out, rec, parent);
  }
  if (!rec.kind->hasArrays) return;
  for (const Array& a : rec.arrays)
    for (uint32_t k = 0; k < a.count; ++k) Visit(out, a[k], &rec);
}

void CsvWriter::Write(Output& out, const Item& item) {
  if (item.type == Item::kKindDef && item.kind->name == kind_) found_ = true;
  if (item.type == Item::kRecord) Visit(out, *item.record, nullptr);
  out.MaybeFlush();
}

}  // namespace lumlog
