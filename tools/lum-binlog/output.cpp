#include "tools/lum-binlog/output.h"

#include <cstring>

#include "tools/lum-binlog/display.h"

namespace lumlog {

void Output::Hex(uint64_t v) {
  char tmp[20];
  char* e = tmp + sizeof tmp;
  char* p = e;
  do {
    *--p = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  *--p = 'x';
  *--p = '0';
  buf_.append(p, e);
}

void Output::Flush() {
  if (!f_) return;  // a scratch buffer
  if (buf_.size() && fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
  buf_.clear();
}

void AppendEscaped(Output& out, std::string_view s) {
  out.Put('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.Append("\\\""); break;
      case '\\': out.Append("\\\\"); break;
      case '\n': out.Append("\\n"); break;
      case '\t': out.Append("\\t"); break;
      case '\r': out.Append("\\r"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          fmt::format_to(std::back_inserter(out.buf()), "\\x{:02x}", c);
        } else {
          out.Put(char(c));
        }
    }
  }
  out.Put('"');
}

namespace {

// Length of the valid UTF-8 sequence at p (1 to 4), or 0.
size_t Utf8Length(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  size_t len;
  uint32_t min;
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) { len = 2; min = 0x80; }
  else if ((c & 0xf0) == 0xe0) { len = 3; min = 0x800; }
  else if ((c & 0xf8) == 0xf0) { len = 4; min = 0x10000; }
  else return 0;
  if (n < len) return 0;
  uint32_t cp = c & (0x7f >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

}  // namespace

void AppendJsonString(Output& out, std::string_view s) {
  out.Put('"');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* e = p + s.size();
  while (p < e) {
    // Plain runs go out in one piece.
    const unsigned char* run = p;
    while (p < e && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    if (p > run) out.buf().append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == e) break;
    unsigned char c = *p;
    if (c == '"') { out.Append("\\\""); ++p; }
    else if (c == '\\') { out.Append("\\\\"); ++p; }
    else if (c == '\n') { out.Append("\\n"); ++p; }
    else if (c == '\t') { out.Append("\\t"); ++p; }
    else if (c == '\r') { out.Append("\\r"); ++p; }
    else if (c < 0x20) {
      fmt::format_to(std::back_inserter(out.buf()), "\\u{:04x}", c);
      ++p;
    } else {
      size_t n = Utf8Length(p, size_t(e - p));
      if (n) {
        out.buf().append(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p + n));
        p += n;
      } else {
        // Bytes that are not UTF-8 keep their value as a code point of
        // their own, so that the output stays valid JSON.
        fmt::format_to(std::back_inserter(out.buf()), "\\u{:04x}", c);
        ++p;
      }
    }
  }
  out.Put('"');
}

void AppendValue(Output& out, const FieldDef& field, const Value& value, const Record& rec) {
  switch (field.type) {
    case FieldType::kU32:
    case FieldType::kU64:
      out.Number(value.num);
      break;
    case FieldType::kEnum:
      if (const char* name = Schema::EnumName(field, value.num)) out.Append(name);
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
    out.Append(KhrEnumText(k, Schema::EnumName(f, rec.values[i].num)));
  } else {
    AppendValue(out, f, rec.values[i], rec);
  }
}

void DumpRecord(Output& out, const Record& rec, int depth) {
  const bool khr = rec.kind->name == "KHRDebug";
  Offset(out, rec.offset);
  out.Append("  ");
  Indent(out, depth);
  out.Append(rec.kind->name);
  const auto& fields = rec.kind->fields;
  bool first = true;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type == FieldType::kArray) continue;
    out.Append(first ? "  " : ", ");
    first = false;
    out.Append(fields[i].display);
    out.Put('=');
    DumpValue(out, rec, i, khr);
  }
  out.Put('\n');
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != FieldType::kArray) continue;
    const Array& a = rec.array(i);
    out.Append("            ");
    Indent(out, depth + 1);
    out.Append(fields[i].display);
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
  if (k.kind == kind) return k;
  k.kind = kind;
  Output tmp(nullptr);
  tmp.Append("\"kind\":");
  AppendJsonString(tmp, kind->name);
  tmp.Append(",\"offset\":");
  k.head.assign(tmp.buf().data(), tmp.buf().size());
  k.keys.clear();
  for (const FieldDef& f : kind->fields) {
    tmp.buf().clear();
    AppendJsonString(tmp, f.key);
    tmp.Put(':');
    k.keys.emplace_back(tmp.buf().data(), tmp.buf().size());
  }
  return k;
}

void JsonWriter::WriteRecord(Output& out, const Record& rec, bool element, bool grouped) {
  const Keys& keys = KeysFor(rec.kind);
  out.Append(element ? "{" : "{\"type\":\"record\",");
  out.Append(keys.head);
  out.Number(rec.offset);
  if (grouped) {
    out.Append(",\"group\":");
    out.Number(rec.group);
  }
  out.Append(",\"fields\":{");
  const auto& fields = rec.kind->fields;
  bool groups = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out.Put(',');
    out.Append(keys.keys[i]);
    const FieldDef& f = fields[i];
    const Value& v = rec.values[i];
    switch (f.type) {
      case FieldType::kU32:
      case FieldType::kU64:
        out.Number(v.num);
        break;
      case FieldType::kEnum:
        if (const char* name = Schema::EnumName(f, v.num)) AppendJsonString(out, name);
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
        for (uint32_t k = 0; k < a.count; ++k) {
          if (k) out.Put(',');
          WriteRecord(out, a[k], true, a.groups > 0);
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
    case Item::kRecord:
      WriteRecord(out, *item.record, false, false);
      out.Put('\n');
      break;
    case Item::kDiagnostic:
      break;
  }
  out.MaybeFlush();
}

void CsvWriter::AppendCell(Output& out, std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos && (s.empty() || s.front() != ' ')) {
    out.Append(s);
    return;
  }
  out.Put('"');
  for (char c : s) {
    if (c == '"') out.Put('"');
    out.Put(c);
  }
  out.Put('"');
}

void CsvWriter::Row(Output& out, const Record& rec, const Record* parent) {
  const KindDef& k = *rec.kind;
  if (!header_) {
    header_ = &k;
    out.Append("offset");
    if (k.isElement) out.Append(",record offset,group");
    for (const FieldDef& f : k.fields) {
      out.Put(',');
      AppendCell(out, f.key);
    }
    out.Put('\n');
  }
  out.Number(rec.offset);
  if (k.isElement) {
    out.Put(',');
    if (parent) out.Number(parent->offset);
    out.Put(',');
    out.Number(rec.group);
  }
  Output cell(nullptr);
  for (size_t i = 0; i < k.fields.size(); ++i) {
    out.Put(',');
    const FieldDef& f = k.fields[i];
    if (f.type == FieldType::kText) {
      AppendCell(out, rec.values[i].text);
    } else if (f.type == FieldType::kArray) {
      out.Number(rec.array(i).count);
    } else {
      cell.buf().clear();
      AppendValue(cell, f, rec.values[i], rec);
      AppendCell(out, std::string_view(cell.buf().data(), cell.buf().size()));
    }
  }
  out.Put('\n');
}

void CsvWriter::Visit(Output& out, const Record& rec, const Record* parent) {
  if (rec.kind->name == kind_) {
    found_ = true;
    Row(out, rec, parent);
  }
  const auto& fields = rec.kind->fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != FieldType::kArray) continue;
    const Array& a = rec.array(i);
    for (uint32_t k = 0; k < a.count; ++k) Visit(out, a[k], &rec);
  }
}

void CsvWriter::Write(Output& out, const Item& item) {
  if (item.type == Item::kKindDef && item.kind->name == kind_) found_ = true;
  if (item.type == Item::kRecord) Visit(out, *item.record, nullptr);
  out.MaybeFlush();
}

}  // namespace lumlog
