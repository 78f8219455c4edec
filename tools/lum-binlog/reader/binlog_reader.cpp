#include "tools/lum-binlog/reader/binlog_reader.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace lumlog {

namespace {

constexpr size_t kWindow = 1u << 20;

std::string Hex2(unsigned b) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  s += digits[(b >> 4) & 15];
  s += digits[b & 15];
  return s;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Load64(const uint8_t* p) { return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32; }

// Bytes of a number field.
size_t Width(FieldType t) { return t == FieldType::kU32 || t == FieldType::kEnum ? 4 : 8; }

}  // namespace

std::string OffsetText(uint64_t offset) {
  char buf[48];
  snprintf(buf, sizeof buf, "%llu (0x%llx)", static_cast<unsigned long long>(offset),
           static_cast<unsigned long long>(offset));
  return buf;
}

const KindDef* Schema::FindKind(std::string_view name) const {
  auto it = kindNames_.find(std::string(name));
  return it == kindNames_.end() ? nullptr : it->second;
}

const EnumDef* Schema::FindEnum(std::string_view name) const {
  auto it = enumNames_.find(std::string(name));
  return it == enumNames_.end() ? nullptr : it->second;
}

const char* Schema::EnumName(const FieldDef& field, uint64_t v) {
  if (!field.enumDef || v >= field.enumDef->values.size()) return nullptr;
  return field.enumDef->values[v].c_str();
}

Reader::Reader(int fd) : fd_(fd) {
  buf_.resize(kWindow);
  data_ = buf_.data();
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

Reader::Reader(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), len_(size), eof_(true) {
  if (!data_) data_ = reinterpret_cast<const uint8_t*>("");
}

// Moves the unread tail to the front of the window and reads more; grows the
// window when a single item fills it. False at the end of the file.
bool Reader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    base_ += pos_;
    len_ -= pos_;
    pos_ = 0;
  }
  if (len_ == buf_.size()) buf_.resize(std::min(buf_.size() * 2, kMaxItemSize + kWindow));
  data_ = buf_.data();
  for (;;) {
    ssize_t n = read(fd_, buf_.data() + len_, buf_.size() - len_);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && wait_ && wait_()) continue;
    if (n <= 0) {
      if (n < 0) readErrno_ = errno;
      eof_ = true;
      return false;
    }
    len_ += size_t(n);
    return true;
  }
}

void Reader::Warn(uint64_t offset, std::string message) {
  ++warnings_;
  pending_.push_back({Diagnostic::kWarning, offset, std::move(message)});
}

Reader::Status Reader::Bad(uint64_t offset, std::string message) {
  error_ = {Diagnostic::kError, offset, std::move(message)};
  return kBad;
}

Reader::Status Reader::More(const char* what, const FieldDef* field, const KindDef* kind) {
  moreReason_ = what;
  if (field) moreReason_ += " of field " + Quoted(field->name);
  if (kind) moreReason_ += " of " + Quoted(kind->name);
  return kMore;
}

void Reader::Resolve(FieldDef& field) {
  if (field.resolvedAt == schema_.generation()) return;
  field.resolvedAt = schema_.generation();
  if (field.type == FieldType::kEnum) {
    if (!field.enumDef) field.enumDef = schema_.FindEnum(field.display);
  } else if (field.type == FieldType::kArray) {
    if (!field.elementKind) field.elementKind = schema_.FindKind(field.display);
  }
}

bool Reader::Hand(Item* item, const Diagnostic& d) {
  *item = Item{};
  item->type = Item::kDiagnostic;
  item->offset = d.offset;
  item->diagnostic = &d;
  return true;
}

bool Reader::Next(Item* item) {
  if (pendingNext_ < pending_.size()) return Hand(item, pending_[pendingNext_++]);
  pending_.clear();
  pendingNext_ = 0;
  if (done_) return false;
  for (;;) {
    if (pos_ == len_ && !Fill()) {
      if (readErrno_) return ReadFailed(item);
      done_ = true;
      if (base_ + pos_ == 0) {
        truncated_ = failed_ = true;
        Warn(0, "the file is empty");
        return Next(item);
      }
      return false;
    }
    const uint8_t* start = data_ + pos_;
    itemOffset_ = At(start);
    moreReason_.clear();
    Status s = ParseItem(item);
    if (s == kOk) {
      pos_ += size_t(item->size);
      return true;
    }
    // Warnings of elements decoded before the item failed are dropped: the
    // item is decoded again with more bytes, or not at all.
    warnings_ -= pending_.size();
    pending_.clear();
    if (s == kMore) {
      if (len_ - pos_ >= kMaxItemSize) {
        s = Bad(itemOffset_, "an item larger than 16 MiB (" + moreReason_ + ")");
      } else if (!eof_) {
        Fill();  // decode again with more bytes, or knowing that none follow
        continue;
      } else if (readErrno_) {
        return ReadFailed(item);
      } else {
        done_ = true;
        truncated_ = failed_ = true;
        problemOffset_ = itemOffset_;
        Warn(itemOffset_, "the file is cut short: it ends inside the item at " +
                              OffsetText(itemOffset_) + " (" + moreReason_ + "); " +
                              std::to_string(len_ - pos_) + " bytes left undecoded");
        return Next(item);
      }
    }
    done_ = true;
    failed_ = true;
    problemOffset_ = error_.offset;
    return Hand(item, error_);
  }
}

bool Reader::ReadFailed(Item* item) {
  done_ = failed_ = true;
  problemOffset_ = base_ + len_;
  error_ = {Diagnostic::kError, problemOffset_,
            std::string("the file cannot be read past this point: ") + strerror(readErrno_)};
  return Hand(item, error_);
}

Reader::Status Reader::ParseItem(Item* item) {
  const uint8_t* p = data_ + pos_;
  const uint8_t b = *p;
  if (!schema_.started_) {
    if (b == 0 || b > 253)
      return Bad(itemOffset_, "not a binary log: the first byte " + Hex2(b) +
                                  " is not a definition marker (1 to 253)");
    schema_.started_ = true;
    schema_.def_ = b;
  }
  *item = Item{};
  item->offset = itemOffset_;
  if (b == schema_.defMarker()) return ParseKindDef(p, item);
  if (b == schema_.enumMarker()) return ParseEnumDef(p, item);
  if (b == schema_.endMarker())
    return Bad(itemOffset_, "an end marker (" + Hex2(b) + ") where an item was expected");
  const KindDef* kind = schema_.kinds_[b];
  if (!kind) {
    if (const EnumDef* e = schema_.enums_[b])
      return Bad(itemOffset_, "id " + Hex2(b) + " of the enumeration " + Quoted(e->name) +
                                  " where a record was expected");
    return Bad(itemOffset_, "unknown id " + Hex2(b) + ": no kind is defined with it");
  }
  if (kind->isElement)
    return Bad(itemOffset_, "an element of kind " + Quoted(kind->name) +
                                " where a record was expected");
  Status s = ParseRecord(p, *kind, record_, 0);
  if (s != kOk) return s;
  item->type = Item::kRecord;
  item->record = &record_;
  item->size = record_.size;
  return kOk;
}

namespace {

// Reads a NUL-terminated text at p; false when the window ends first.
bool TakeText(const uint8_t*& p, const uint8_t* end, std::string_view* text) {
  const void* nul = memchr(p, 0, size_t(end - p));
  if (!nul) return false;
  const uint8_t* n = static_cast<const uint8_t*>(nul);
  *text = std::string_view(reinterpret_cast<const char*>(p), size_t(n - p));
  p = n + 1;
  return true;
}

}  // namespace

const uint8_t* Reader::DefinitionLimit(const uint8_t* start) const {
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
  std::unordered_map<std::string, int> seen;
  for (;;) {
    const uint8_t* fieldAt = p;
    std::string_view fname;
    if (!TakeText(p, end, &fname))
      return DefinitionTooLong(start, end, "a field name of the definition", kind.get());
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
    f.display = f.name.substr(prefix);
    int n = ++seen[f.display];
    f.key = n == 1 ? f.display : f.display + "#" + std::to_string(n);
    if (f.type == FieldType::kEnum) kind->hasEnums = true;
    if (f.type == FieldType::kArray) kind->hasArrays = true;
    kind->types.push_back(f.type);
    if (f.type == FieldType::kText || f.type == FieldType::kArray) kind->fixedSize = false;
    else kind->valueBytes += uint32_t(Width(f.type));
    kind->fields.push_back(std::move(f));
  }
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
  k->isElement = schema_.elementNames_.count(k->name) > 0;
  for (const FieldDef& f : k->fields) {
    if (f.type != FieldType::kArray) continue;
    schema_.elementNames_.insert(f.display);
    auto it = schema_.kindNames_.find(f.display);
    if (it != schema_.kindNames_.end()) const_cast<KindDef*>(it->second)->isElement = true;
    if (f.display == k->name) k->isElement = true;
  }
  schema_.kinds_[id] = k;
  schema_.kindNames_.emplace(k->name, k);
  schema_.order_.push_back({k, nullptr});
  schema_.ownedKinds_.push_back(std::move(kind));
  item->type = Item::kKindDef;
  item->kind = k;
  item->size = uint64_t(p - start);
  return kOk;
}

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
  schema_.enumNames_.emplace(ep->name, ep);
  schema_.order_.push_back({nullptr, ep});
  schema_.ownedEnums_.push_back(std::move(e));
  item->type = Item::kEnumDef;
  item->enumDef = ep;
  item->size = uint64_t(p - start);
  return kOk;
}

Reader::Status Reader::ParseRecord(const uint8_t*& p, const KindDef& kindC, Record& rec, int depth) {
  KindDef& kind = const_cast<KindDef&>(kindC);
  const uint8_t* end = data_ + len_;
  const uint8_t* start = p;
  const uint8_t endMarker = schema_.endMarker();
  const size_t nfields = kind.fields.size();
  rec.kind = &kind;
  rec.offset = At(start);
  rec.group = 0;
  if (rec.values.size() < nfields) rec.values.resize(nfields);
  ++p;

  if (kind.fixedSize) {
    if (size_t(end - p) < size_t(kind.valueBytes) + 1) {
      // Name the field the window ends in.
      const uint8_t* q = p;
      for (const FieldDef& f : kind.fields) {
        if (size_t(end - q) < Width(f.type)) return More("the value", &f, &kind);
        q += Width(f.type);
      }
      return More("the end marker", nullptr, &kind);
    }
    const FieldType* types = kind.types.data();
    Value* values = rec.values.data();
    for (size_t i = 0; i < nfields; ++i) {
      if (types[i] == FieldType::kU32 || types[i] == FieldType::kEnum) {
        values[i].num = Load32(p);
        p += 4;
      } else {
        values[i].num = Load64(p);
        p += 8;
      }
    }
  } else {
    uint32_t arrays = 0;
    const FieldType* types = kind.types.data();
    for (size_t i = 0; i < nfields; ++i) {
      Value& v = rec.values[i];
      switch (types[i]) {
        case FieldType::kU32:
        case FieldType::kEnum:
          if (end - p < 4) return More("the value", &kind.fields[i], &kind);
          v.num = Load32(p);
          p += 4;
          break;
        case FieldType::kU64:
        case FieldType::kPtr:
          if (end - p < 8) return More("the value", &kind.fields[i], &kind);
          v.num = Load64(p);
          p += 8;
          break;
        case FieldType::kText:
          if (!TakeText(p, end, &v.text)) return More("text without NUL", &kind.fields[i], &kind);
          break;
        case FieldType::kArray: {
          FieldDef& f = kind.fields[i];
          Resolve(f);
          if (rec.arrays.size() <= arrays) rec.arrays.resize(arrays + 1);
          v.array = arrays;
          Array& a = rec.arrays[arrays++];
          a.kind = f.elementKind;
          a.count = 0;
          a.groups = 0;
          const bool grouped = depth == 0 && i + 1 == nfields;
          const int elemId = a.kind ? a.kind->id : -1;
          for (;;) {
            if (p == end) return More("the next element or end marker", &f, &kind);
            if (*p == elemId) {
              if (depth + 1 > kMaxDepth)
                return Bad(At(p), "element arrays nested more than " + std::to_string(kMaxDepth) +
                                      " deep");
              if (a.elements.size() <= a.count) a.elements.resize(a.count + 1);
              Record& el = a.elements[a.count];
              Status s = ParseRecord(p, *a.kind, el, depth + 1);
              if (s != kOk) return s;
              el.group = a.groups;
              ++a.count;
              continue;
            }
            if (grouped && *p == endMarker) {
              if (end - p < 2) {
                if (!eof_) return More("the byte after an end marker", &f, &kind);
                break;  // the file's last byte: the record's own end marker
              }
              if (p[1] == elemId || p[1] == endMarker) {
                ++a.groups;
                ++p;
                continue;
              }
            }
            break;
          }
          break;
        }
      }
    }
  }
  if (p == end) return More("the end marker", nullptr, &kind);
  if (*p != endMarker)
    return Bad(At(p), "expected the end marker " + Hex2(endMarker) + " of the " + Quoted(kind.name) +
                          " record at " + OffsetText(rec.offset) + ", found " + Hex2(*p));
  ++p;
  rec.size = uint64_t(p - start);

  // Enumeration values without a name are kept as numbers, with a warning.
  for (size_t i = 0; kind.hasEnums && i < nfields; ++i) {
    FieldDef& f = kind.fields[i];
    if (f.type != FieldType::kEnum) continue;
    Resolve(f);
    const uint64_t v = rec.values[i].num;
    if (f.enumDef && v < f.enumDef->values.size()) continue;
    uint64_t at = rec.offset + 1;
    for (size_t j = 0; j < i; ++j) {
      const FieldDef& g = kind.fields[j];
      if (g.type == FieldType::kText || g.type == FieldType::kArray) { at = 0; break; }
      at += Width(g.type);
    }
    if (at == 0) at = rec.offset;
    if (f.enumDef)
      Warn(at, "the value " + std::to_string(v) + " of " + Quoted(f.name) + " in " + Quoted(kind.name) +
                   " has no name in the enumeration " + Quoted(f.enumDef->name) + " (" +
                   std::to_string(f.enumDef->values.size()) + " names)");
    else
      Warn(at, "the value " + std::to_string(v) + " of " + Quoted(f.name) + " in " + Quoted(kind.name) +
                   ": no enumeration " + Quoted(f.display) + " is defined");
  }
  return kOk;
}

}  // namespace lumlog
