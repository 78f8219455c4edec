/*
 * Turns the items of a log into CSV rows for one kind, chosen by name. Write passes each record to
 * Visit, which writes a row when the kind matches and then descends into the record's element
 * arrays, so nested elements of the kind get rows too. Row compares the kind with that of the row
 * before and calls Header when it changed, which starts a new table only if the header text
 * differs.
 */
#include "tools/lum-binlog/csv_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/lum-binlog/display.h"

namespace lumlog {

void CsvWriter::Header(Output& out, const KindDef& k) {
  headerKind_ = &k;
  headerElement_ = k.isElement;
  Output text(nullptr);
  text.Append(headerPrefix_);
  text.Append("offset");
  if (k.isElement) text.Append(",record offset,group");
  for (const FieldDef& f : k.fields) {
    text.Put(',');
    AppendCsvCell(text, f.key);
  }
  text.Put('\n');
  const std::string_view h(text.buf().data(), text.buf().size());
  // A kind defined again with the same columns gives the same text, and its rows carry on in the
  // current table.
  if (h == header_) return;
  // Other columns: the table so far ends, one of the new width begins.
  if (!header_.empty()) out.Put('\n');
  header_.assign(h);
  if (first_.empty()) first_ = header_;
  out.Append(h);
}

void CsvWriter::Row(Output& out, const Record& rec, const Record* parent) {
  const KindDef& k = *rec.kind;
  if (&k != headerKind_ || k.isElement != headerElement_) Header(out, k);
  if (k.fixedSize && !k.hasEnums) {
    // Numbers only: one reservation for the row.
    char* p = out.Room(64 + 22 * k.fields.size() + rowPrefix_.size());
    if (!rowPrefix_.empty()) {
      memcpy(p, rowPrefix_.data(), rowPrefix_.size());
      p += rowPrefix_.size();
    }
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
      if (k.types[i] == FieldType::kPtr) p = Output::WriteHex(p, rec.values[i].num);
      else p = Output::WriteDecimal(p, rec.values[i].num);
    }
    *p++ = '\n';
    out.Done(p);
    return;
  }
  out.Append(rowPrefix_);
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
        // A number without a name in the enumeration is written as the number itself.
        if (const char* name = Schema::EnumName(f, v.num)) AppendCsvCell(out, name);
        else out.Number(v.num);
        break;
      case FieldType::kText:
        AppendCsvCell(out, v.text);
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
  // Names are compared only when another definition turns up under this id; otherwise the
  // remembered answer holds.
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
  // A definition is enough to count as found, so a kind without records is not taken for an
  // unknown one.
  if (item.type == Item::kKindDef && item.kind->name == kind_) found_ = true;
  if (item.type == Item::kRecord) Visit(out, *item.record, nullptr);
  out.MaybeFlush();
}

}  // namespace lumlog
