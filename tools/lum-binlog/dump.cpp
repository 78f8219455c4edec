/*
 * Writes log items as text into the output's buffer. A definition becomes one line; a record
 * becomes a line of its plain fields followed by its arrays, whose elements go through DumpRecord
 * again at a greater depth. DumpItem picks the form by the item's type and checks for a flush
 * once, after the whole item.
 */
#include "tools/lum-binlog/dump.h"

#include <algorithm>
#include <cstring>

#include "tools/lum-binlog/display.h"

namespace lumlog {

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
  // A severity is named from its number alone, 0x9146 giving "High". A source or type needs a name
  // from its enumeration first; a number without one goes to AppendValue like an ordinary field.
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
    // Arrays wait for the second loop, so that the record's own line is complete before its
    // elements begin.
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
    // Twelve spaces stand in for the offset column, "0x" with eight digits and two spaces.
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
    // k runs on across the groups, so elements must lie in group order. With 2 groups and elements
    // of groups 0, 0, 1, 2, the rounds print two, one and, after the last group, one.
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
        // The position in the list is the value.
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

}  // namespace lumlog
