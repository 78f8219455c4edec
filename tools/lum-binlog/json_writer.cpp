#include "tools/lum-binlog/json_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/lum-binlog/display.h"

namespace lumlog {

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
  k.runs.assign(kind->fields.size(), 0);
  for (size_t i = 0; i < kind->fields.size();) {
    size_t j = i;
    while (j < kind->types.size() && kind->types[j] != FieldType::kText && kind->types[j] != FieldType::kArray) ++j;
    k.runs[i] = uint32_t(j - i);
    i = j > i ? j : i + 1;
  }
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
    if (k.runs[i]) {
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

// A definition's line: its type, id, offset and name, then the list of its
// fields' or values' names under `list`.
template <typename NameAt>
void WriteDefinition(Output& out, const char* type, uint8_t id, uint64_t offset, std::string_view name,
                     const char* list, size_t count, NameAt nameAt) {
  out.Append("{\"type\":\"");
  out.Append(type);
  out.Append("\",\"id\":");
  out.Number(id);
  out.Append(",\"offset\":");
  out.Number(offset);
  out.Append(",\"name\":");
  AppendJsonString(out, name);
  out.Append(",\"");
  out.Append(list);
  out.Append("\":[");
  for (size_t i = 0; i < count; ++i) {
    if (i) out.Put(',');
    AppendJsonString(out, nameAt(i));
  }
  out.Append("]}\n");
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
    if (keys.runs[i] > 1) {
      // A run of numbers (most of a bucket) through one reservation.
      const size_t end = i + keys.runs[i];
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
      WriteDefinition(out, "kind", k.id, item.offset, k.name, "fields", k.fields.size(),
                      [&](size_t i) -> std::string_view { return k.fields[i].name; });
      break;
    }
    case Item::kEnumDef: {
      const EnumDef& e = *item.enumDef;
      WriteDefinition(out, "enum", e.id, item.offset, e.name, "values", e.values.size(),
                      [&](size_t i) -> std::string_view { return e.values[i]; });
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

}  // namespace lumlog
