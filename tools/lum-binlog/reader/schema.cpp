// The schema stage of the reader: kind and enumeration definitions, checked
// and added to what the file has defined so far.
#include <unordered_map>
#include <unordered_set>

#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/reader/internal.h"

namespace lumlog {

using namespace reader_internal;

namespace {

// A definition's text that a log's first definition may hold: UTF-8 without
// control characters.
bool Plain(std::string_view s) {
  // An empty text passes, which is why ParseKindDef tests the kind's name for emptiness before it
  // calls this. Bytes from 0x80 up are left to Utf8Length, whose 0 fails the text.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* e = p + s.size();
  while (p < e) {
    if (*p < 0x20 || *p == 0x7f) return false;
    const size_t n = Utf8Length(p, size_t(e - p));
    if (!n) return false;
    p += n;
  }
  return true;
}

}  // namespace

// Of several kinds with one name this gives the first defined: ParseKindDef adds to kindNames_
// with emplace, which leaves an existing entry alone. FindEnum behaves the same way.
const KindDef* Schema::FindKind(std::string_view name) const {
  auto it = kindNames_.find(std::string(name));
  return it == kindNames_.end() ? nullptr : it->second;
}

const EnumDef* Schema::FindEnum(std::string_view name) const {
  auto it = enumNames_.find(std::string(name));
  return it == enumNames_.end() ? nullptr : it->second;
}

// `v` is a position in the value list: with three names, 0 to 2 give a name and 3 gives null. The
// pointer is into the EnumDef's own string.
const char* Schema::EnumName(const FieldDef& field, uint64_t v) {
  if (!field.enumDef || v >= field.enumDef->values.size()) return nullptr;
  return field.enumDef->values[v].c_str();
}

const uint8_t* Reader::DefinitionLimit(const uint8_t* start) const {
  // The room left is compared as a size, so that no pointer beyond the end of the data is ever
  // formed.
  const uint8_t* end = data_ + len_;
  return size_t(end - start) > kMaxDefinitionSize ? start + kMaxDefinitionSize : end;
}

// A text of a definition ran to `limit`: more bytes may finish it, unless the
// definition has used all the room it may have.
Reader::Status Reader::DefinitionTooLong(const uint8_t* start, const uint8_t* limit, const char* what,
                                         const KindDef* kind) {
  if (size_t(limit - start) >= kMaxDefinitionSize)
    return Bad(At(start), "a definition longer than 64 KiB (" + std::string(what) + " has no NUL)");
  return More(what, nullptr, kind);
}

// Layout: marker, id, name, then field names, each text ending in NUL and an empty one closing the
// list. The schema is left untouched until the last check has passed, so a definition that ran out
// of bytes can be parsed again from its marker.
Reader::Status Reader::ParseKindDef(const uint8_t* p, Item* item) {
  const uint8_t* end = DefinitionLimit(p);
  const uint8_t* start = p++;
  if (p == end) return More("the id of a kind definition", nullptr, nullptr);
  const uint8_t id = *p++;
  std::string_view name;
  if (!TakeText(p, end, &name)) return DefinitionTooLong(start, end, "the name of a kind definition", nullptr);
  auto kind = std::make_unique<KindDef>();
  kind->id = id;
  kind->offset = At(start);
  kind->name = std::string(name);
  for (;;) {
    const uint8_t* fieldAt = p;
    std::string_view fname;
    if (!TakeText(p, end, &fname))
      return DefinitionTooLong(start, end, "a field name of the definition", kind.get());
    // The empty text's NUL has been taken too, so `p` now stands just past the definition, as
    // item->size needs.
    if (fname.empty()) break;
    FieldDef f;
    f.name = std::string(fname);
    size_t prefix = 1;
    switch (fname[0]) {
      case 'i': f.type = FieldType::kU32; break;
      case 'e': f.type = FieldType::kEnum; break;
      case 'l': f.type = FieldType::kU64; break;
      case 'p': f.type = FieldType::kPtr; break;
      case 's': f.type = FieldType::kText; break;
      case 'a':
        if (fname.size() >= 2 && fname[1] == 'o') {
          f.type = FieldType::kArray;
          prefix = 2;
          break;
        }
        [[fallthrough]];
      default:
        return Bad(At(fieldAt), "field " + Quoted(fname) + " of the kind " + Quoted(name) +
                                    " has no known type prefix (i, e, l, p, s or ao)");
    }
    // The switch has made sure that the name is at least `prefix` long, so substr cannot throw:
    // "iwidth" gives "width", and "i" alone gives an empty display name.
    f.display = f.name.substr(prefix);
    if (f.type == FieldType::kEnum) {
      kind->hasEnums = true;
      kind->enumFields.push_back(uint32_t(kind->fields.size()));
    }
    if (f.type == FieldType::kArray) {
      kind->hasArrays = true;
      ++kind->arrayCount;
    }
    kind->types.push_back(f.type);
    if (f.type == FieldType::kText || f.type == FieldType::kArray) {
      kind->fixedSize = false;
    } else {
      // Fields of types i, l, p get the offsets 0, 4 and 12, and valueBytes ends at 20. Texts and
      // arrays add no entry, so an index here matches one in `fields` only while fixedSize holds.
      kind->valueOffsets.push_back(kind->valueBytes);
      kind->valueBytes += uint32_t(Width(f.type));
    }
    kind->fields.push_back(std::move(f));
  }
  if (schema_.order_.empty()) {
    // What decides that the file is a binary log at all.
    if (name.empty()) return Bad(At(start + 2), "the kind has no name");
    if (!Plain(name)) return Bad(At(start + 2), "the kind's name " + Quoted(name) + " is not plain text");
    for (const FieldDef& f : kind->fields)
      if (!Plain(f.name))
        return Bad(At(start + 2), "the field name " + Quoted(f.name) + " is not plain text");
  }
  // Keys: the display name, or for a repeated one the first "#N" that is
  // neither another field's name nor a key taken already.
  {
    // All display names are gathered before a key is chosen. For "a", "a", "a#2" the second field
    // passes over "a#2", which the third one owns, and becomes "a#3"; the third keeps "a#2".
    std::unordered_set<std::string> names, keys;
    std::unordered_map<std::string, unsigned> next;  // the suffix to try next, by name
    for (const FieldDef& f : kind->fields) names.insert(f.display);
    for (FieldDef& f : kind->fields) {
      if (!keys.count(f.display)) {
        f.key = f.display;
      } else {
        unsigned& n = next.emplace(f.display, 2).first->second;
        for (;; ++n) {
          f.key = f.display + "#" + std::to_string(n);
          if (!names.count(f.key) && !keys.count(f.key)) break;
        }
      }
      keys.insert(f.key);
    }
  }
  // The id is the byte after the marker, hence start + 1 in these errors. Kinds and enumerations
  // share one set of ids, so both tables are looked at.
  if (schema_.Reserved(id))
    return Bad(At(start + 1), "the kind " + Quoted(name) + " has the id " + Hex2(id) +
                                  ", which is 0 or a marker");
  if (const KindDef* k = schema_.kinds_[id])
    return Bad(At(start + 1), "the id " + Hex2(id) + " of the kind " + Quoted(name) +
                                  " is taken by the kind " + Quoted(k->name) + " defined at " +
                                  OffsetText(k->offset));
  if (const EnumDef* e = schema_.enums_[id])
    return Bad(At(start + 1), "the id " + Hex2(id) + " of the kind " + Quoted(name) +
                                  " is taken by the enumeration " + Quoted(e->name) +
                                  " defined at " + OffsetText(e->offset));
  if (schema_.kindNames_.count(kind->name))
    Warn(kind->offset, "the kind " + Quoted(name) + " is defined again; records of both ids are read");
  KindDef* k = kind.get();
  // This covers a kind defined after the "ao" field that names it. The loop below covers the other
  // two cases: an element kind defined earlier, and a kind that holds itself.
  k->isElement = schema_.elementNames_.count(k->name) > 0;
  for (const FieldDef& f : k->fields) {
    if (f.type != FieldType::kArray) continue;
    schema_.elementNames_.insert(f.display);
    auto it = schema_.kindNames_.find(f.display);
    if (it != schema_.kindNames_.end()) {
      // Asked again what the caller reads of it, and no longer Next's own.
      schema_.kinds_[it->second->id]->isElement = true;
      PlanFast(*it->second);
    }
    if (f.display == k->name) k->isElement = true;
  }
  // isElement is settled by now, before PlanFast sees the kind; for an earlier kind whose flag
  // changed, the loop above ran PlanFast again.
  schema_.kinds_[id] = k;
  PlanKind(*k);
  PlanFast(*k);
  schema_.kindNames_.emplace(k->name, k);
  // This raises generation(), which tells lazy look-ups that a name they missed may now exist. `k`
  // stays valid when `kind` is moved below, as the object itself does not move.
  schema_.order_.push_back({k, nullptr});
  schema_.ownedKinds_.push_back(std::move(kind));
  item->type = Item::kKindDef;
  item->kind = k;
  item->size = uint64_t(p - start);
  return kOk;
}

// The same layout as a kind's, with value names in place of fields. They have no prefix, and the
// place of a name in the list is its value, from 0.
Reader::Status Reader::ParseEnumDef(const uint8_t* p, Item* item) {
  const uint8_t* end = DefinitionLimit(p);
  const uint8_t* start = p++;
  if (p == end) return More("the id of an enumeration definition", nullptr, nullptr);
  const uint8_t id = *p++;
  std::string_view name;
  if (!TakeText(p, end, &name))
    return DefinitionTooLong(start, end, "the name of an enumeration definition", nullptr);
  auto e = std::make_unique<EnumDef>();
  e->id = id;
  e->offset = At(start);
  e->name = std::string(name);
  for (;;) {
    std::string_view v;
    if (!TakeText(p, end, &v))
      return DefinitionTooLong(start, end, ("a value name of the enumeration " + Quoted(name)).c_str(), nullptr);
    // An empty name ends the list, so a value without a name cannot be written in the middle of an
    // enumeration.
    if (v.empty()) break;
    e->values.emplace_back(v);
  }
  if (schema_.Reserved(id))
    return Bad(At(start + 1), "the enumeration " + Quoted(name) + " has the id " + Hex2(id) +
                                  ", which is 0 or a marker");
  if (schema_.kinds_[id] || schema_.enums_[id])
    return Bad(At(start + 1), "the id " + Hex2(id) + " of the enumeration " + Quoted(name) +
                                  " is already defined");
  if (schema_.enumNames_.count(e->name))
    Warn(e->offset, "the enumeration " + Quoted(name) + " is defined again; the first one names values");
  EnumDef* ep = e.get();
  schema_.enums_[id] = ep;
  // A repeated name keeps its first entry here, while the new definition is still reachable by its
  // own id through enums_.
  schema_.enumNames_.emplace(ep->name, ep);
  schema_.order_.push_back({nullptr, ep});
  schema_.ownedEnums_.push_back(std::move(e));
  item->type = Item::kEnumDef;
  item->enumDef = ep;
  item->size = uint64_t(p - start);
  return kOk;
}

}  // namespace lumlog
