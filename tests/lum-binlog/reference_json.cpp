// The reference JSON Lines of a log (reference_json.h). Deliberately plain:
// every item is decoded into a tree of values first, then written by one
// recursive function, with no plan, cache or reserved room, so that it has
// no fast path of its own to be wrong in.
#include "tests/lum-binlog/reference_json.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lum_test {
namespace {

// The reader's limits (README): beyond them the file is bad at that item.
constexpr size_t kMaxItem = size_t(16) << 20;
constexpr size_t kMaxDefinition = size_t(64) << 10;
constexpr int kMaxDepth = 8;

struct Field {
  std::string name;     // as the file writes it, type prefix included
  char type = 0;        // 'i', 'e', 'l', 'p', 's', or 'a' for "ao"
  std::string display;  // the name without its prefix
  std::string key;      // display, or display with the first free "#N"
};

struct Kind {
  uint8_t id = 0;
  std::string name;
  std::vector<Field> fields;
  int lastArray = -1;  // the field of the last "ao", which may hold groups
};

struct Enumeration {
  uint8_t id = 0;
  std::string name;
  std::vector<std::string> values;
};

struct Rec;
struct Elements {
  std::vector<Rec> recs;
  std::vector<uint32_t> groupOf;  // by element: the groups closed before it
  uint32_t closed = 0;
};
struct Val {
  uint64_t num = 0;
  bool named = false;  // an "e" value with a name, in text
  std::string text;
  Elements elements;
};
struct Rec {
  const Kind* kind = nullptr;
  uint64_t offset = 0;
  std::vector<Val> vals;
};

// ---- Writing ----

void PutUtf8(std::string& o, uint32_t cp) {
  if (cp < 0x80) {
    o += char(cp);
  } else if (cp < 0x800) {
    o += char(0xc0 | cp >> 6);
    o += char(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    o += char(0xe0 | cp >> 12);
    o += char(0x80 | (cp >> 6 & 0x3f));
    o += char(0x80 | (cp & 0x3f));
  } else {
    o += char(0xf0 | cp >> 18);
    o += char(0x80 | (cp >> 12 & 0x3f));
    o += char(0x80 | (cp >> 6 & 0x3f));
    o += char(0x80 | (cp & 0x3f));
  }
}

// The length of the well-formed UTF-8 sequence that starts at s[i] (RFC
// 3629: shortest form, no surrogates, at most U+10FFFF), with its code
// point; 0 when none starts there.
size_t Utf8At(const std::string& s, size_t i, uint32_t* cp) {
  const auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
  const uint8_t c = at(0);
  size_t len;
  uint32_t v;
  if (c < 0x80) return *cp = c, 1;
  if (c >= 0xc0 && c < 0xe0) len = 2, v = c & 0x1f;
  else if (c >= 0xe0 && c < 0xf0) len = 3, v = c & 0x0f;
  else if (c >= 0xf0 && c < 0xf8) len = 4, v = c & 0x07;
  else return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((at(k) & 0xc0) != 0x80) return 0;
    v = v << 6 | (at(k) & 0x3f);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return len;
}

// A JSON string (RFC 8259) that is valid UTF-8 whatever the bytes: the
// short escapes for quote, backslash, tab, line feed and carriage return,
// \u00XX for the other control characters; a byte
// that is not part of well-formed UTF-8 becomes U+10FF00 plus the byte, and
// so does each byte of a character of U+10FF00-U+10FFFF.
std::string Str(const std::string& s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t len = Utf8At(s, i, &cp);
    if (len == 0 || cp >= 0x10ff00) {
      for (size_t k = 0; k < (len ? len : 1); ++k) PutUtf8(o, 0x10ff00 + uint8_t(s[i + k]));
      i += len ? len : 1;
      continue;
    }
    i += len;
    switch (cp) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (cp < 0x20) {
          char hex[16];
          snprintf(hex, sizeof hex, "\\u%04x", unsigned(cp));
          o += hex;
        } else {
          PutUtf8(o, cp);
        }
    }
  }
  return o + "\"";
}

std::string Dec(uint64_t v) { return std::to_string(v); }

std::string Hex(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

void WriteObject(std::string& o, const Rec& r, const Elements* in, size_t index) {
  const Kind& k = *r.kind;
  o += in ? "{" : "{\"type\":\"record\",";
  o += "\"kind\":" + Str(k.name) + ",\"offset\":" + Dec(r.offset);
  if (in && in->closed) o += ",\"group\":" + Dec(in->groupOf[index]);
  o += ",\"fields\":{";
  std::string groups;
  for (size_t i = 0; i < k.fields.size(); ++i) {
    const Field& f = k.fields[i];
    const Val& v = r.vals[i];
    if (i) o += ',';
    o += Str(f.key) + ":";
    switch (f.type) {
      case 'i': o += Dec(v.num); break;
      case 'e': o += v.named ? Str(v.text) : Dec(v.num); break;
      case 'l': o += "\"" + Dec(v.num) + "\""; break;  // 64-bit: always a string
      case 'p': o += "\"" + Hex(v.num) + "\""; break;
      case 's': o += Str(v.text); break;
      case 'a':
        o += '[';
        for (size_t e = 0; e < v.elements.recs.size(); ++e) {
          if (e) o += ',';
          WriteObject(o, v.elements.recs[e], &v.elements, e);
        }
        o += ']';
        if (v.elements.closed) groups += (groups.empty() ? "" : ",") + Str(f.key) + ":" + Dec(v.elements.closed);
        break;
    }
  }
  o += '}';
  if (!groups.empty()) o += ",\"groups\":{" + groups + "}";
  o += '}';
}

std::string ListOf(const std::vector<std::string>& names) {
  std::string o = "[";
  for (size_t i = 0; i < names.size(); ++i) o += (i ? "," : "") + Str(names[i]);
  return o + "]";
}

// ---- Reading ----

// The names of the first definition are plain text: well-formed UTF-8 with
// no control characters (later ones may hold any bytes but NUL).
bool PlainText(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t len = Utf8At(s, i, &cp);
    if (len == 0 || cp < 0x20 || cp == 0x7f) return false;
    i += len;
  }
  return true;
}

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : d_(data), n_(size) {}
  ReferenceJson Run();

 private:
  enum Result { kOk, kCut, kBad };
  Result Stop(Result r, const char* why) {
    why_ = why;
    return r;
  }
  // A NUL-terminated text from `at`, which must end before `limit`.
  Result Text(size_t* at, size_t limit, std::string* s);
  Result Names(size_t at, bool first, std::string* name, std::vector<std::string>* names, size_t* end);
  bool IdFree(uint8_t id) const {
    return id != 0 && id != def_ && id != enum_ && id != end_ && !kindIds_.count(id) && !enumIds_.count(id);
  }
  Result KindDefinition(size_t at, bool first, size_t* end);
  Result EnumDefinition(size_t at, size_t* end);
  Result Record(size_t at, const Kind& kind, int depth, Rec* rec, size_t* end);

  const uint8_t* d_;
  size_t n_;
  uint8_t def_ = 0, enum_ = 0, end_ = 0;
  std::vector<std::unique_ptr<Kind>> kinds_;
  std::vector<std::unique_ptr<Enumeration>> enums_;
  std::map<uint8_t, const Kind*> kindIds_;
  std::map<uint8_t, const Enumeration*> enumIds_;
  // The first definition of each name: a name defined again (under another
  // id) reads its own records by that id, but fields that name it still mean
  // the first.
  std::map<std::string, const Kind*> kindNames_;
  std::map<std::string, const Enumeration*> enumNames_;
  std::set<std::string> elementNames_;  // kinds some "ao" field names
  size_t itemStart_ = 0;  // of the top-level record being read
  uint64_t values_ = 0;   // of its elements so far
  const char* why_ = "";
  std::string line_;  // the JSON of the item just decoded
};

Decoder::Result Decoder::Text(size_t* at, size_t limit, std::string* s) {
  s->clear();
  for (size_t p = *at;; ++p) {
    if (p >= limit) return Stop(kBad, "a definition longer than 64 KiB");
    if (p >= n_) return Stop(kCut, "cut inside a text");
    if (d_[p] == 0) {
      *at = p + 1;
      return kOk;
    }
    *s += char(d_[p]);
  }
}

// The name and the names after it up to an empty one, of the definition at
// `at` (its marker and id first).
Decoder::Result Decoder::Names(size_t at, bool first, std::string* name, std::vector<std::string>* names,
                               size_t* end) {
  const size_t limit = at + kMaxDefinition;
  size_t p = at + 2;
  if (p > n_) return Stop(kCut, "cut inside a definition");
  if (Result r = Text(&p, limit, name); r != kOk) return r;
  for (;;) {
    std::string s;
    if (Result r = Text(&p, limit, &s); r != kOk) return r;
    if (s.empty()) break;
    names->push_back(s);
  }
  *end = p;
  if (first) {
    if (name->empty()) return Stop(kBad, "not a binary log: a definition without a name");
    if (!PlainText(*name)) return Stop(kBad, "not a binary log: a name that is not plain text");
    for (const std::string& s : *names)
      if (!PlainText(s)) return Stop(kBad, "not a binary log: a name that is not plain text");
  }
  if (!IdFree(d_[at + 1])) return Stop(kBad, "an id that is taken, 0 or a marker");
  return kOk;
}

Decoder::Result Decoder::KindDefinition(size_t at, bool first, size_t* end) {
  auto kind = std::make_unique<Kind>();
  std::vector<std::string> names;
  if (Result r = Names(at, first, &kind->name, &names, end); r != kOk) return r;
  kind->id = d_[at + 1];
  for (const std::string& name : names) {
    Field f;
    f.name = name;
    if (name.compare(0, 2, "ao") == 0) f.type = 'a', f.display = name.substr(2);
    else if (std::string("ielps").find(name[0]) != std::string::npos) f.type = name[0], f.display = name.substr(1);
    else return Stop(kBad, "a field without a known type prefix");
    kind->fields.push_back(f);
  }
  // Keys: a repeated name takes the first "#N" from 2 that no field of the
  // kind has as its name and no earlier field has as its key.
  std::set<std::string> displays, seen, keys;
  for (const Field& f : kind->fields) displays.insert(f.display);
  for (Field& f : kind->fields) {
    if (seen.insert(f.display).second) {
      f.key = f.display;
    } else {
      for (int n = 2;; ++n) {
        f.key = f.display + "#" + std::to_string(n);
        if (!displays.count(f.key) && !keys.count(f.key)) break;
      }
    }
    keys.insert(f.key);
  }
  for (size_t i = 0; i < kind->fields.size(); ++i) {
    if (kind->fields[i].type != 'a') continue;
    kind->lastArray = int(i);
    elementNames_.insert(kind->fields[i].display);
  }
  line_ = "{\"type\":\"kind\",\"id\":" + Dec(kind->id) + ",\"offset\":" + Dec(at) + ",\"name\":" + Str(kind->name) +
          ",\"fields\":" + ListOf(names) + "}\n";
  kindIds_[kind->id] = kind.get();
  kindNames_.emplace(kind->name, kind.get());
  kinds_.push_back(std::move(kind));
  return kOk;
}

Decoder::Result Decoder::EnumDefinition(size_t at, size_t* end) {
  auto e = std::make_unique<Enumeration>();
  if (Result r = Names(at, false, &e->name, &e->values, end); r != kOk) return r;
  e->id = d_[at + 1];
  line_ = "{\"type\":\"enum\",\"id\":" + Dec(e->id) + ",\"offset\":" + Dec(at) + ",\"name\":" + Str(e->name) +
          ",\"values\":" + ListOf(e->values) + "}\n";
  enumIds_[e->id] = e.get();
  enumNames_.emplace(e->name, e.get());
  enums_.push_back(std::move(e));
  return kOk;
}

// The record of `kind` whose id is at `at`: each field's value in order,
// then the end marker.
Decoder::Result Decoder::Record(size_t at, const Kind& kind, int depth, Rec* rec, size_t* end) {
  rec->kind = &kind;
  rec->offset = at;
  rec->vals.resize(kind.fields.size());
  size_t p = at + 1;
  const auto little = [&](int bytes, uint64_t* v) {
    if (n_ - p < size_t(bytes)) return false;
    *v = 0;
    for (int b = bytes - 1; b >= 0; --b) *v = *v << 8 | d_[p + size_t(b)];
    p += size_t(bytes);
    return true;
  };
  for (size_t i = 0; i < kind.fields.size(); ++i) {
    const Field& f = kind.fields[i];
    Val& v = rec->vals[i];
    switch (f.type) {
      case 'i':
      case 'e':
        if (!little(4, &v.num)) return Stop(kCut, "cut inside a value");
        if (f.type == 'e') {
          auto e = enumNames_.find(f.display);
          if (e != enumNames_.end() && v.num < e->second->values.size()) {
            v.named = true;
            v.text = e->second->values[size_t(v.num)];
          }
        }
        break;
      case 'l':
      case 'p':
        if (!little(8, &v.num)) return Stop(kCut, "cut inside a value");
        break;
      case 's':
        if (Result r = Text(&p, SIZE_MAX, &v.text); r != kOk) return r;
        break;
      case 'a': {
        auto named = kindNames_.find(f.display);
        const Kind* ek = named == kindNames_.end() ? nullptr : named->second;
        // Only the last array of a top-level record has groups: there an
        // end marker followed by an element or by another end marker
        // closes one.
        const bool groups = depth == 0 && int(i) == kind.lastArray;
        while (p < n_) {
          if (ek && d_[p] == ek->id) {
            if (depth + 1 > kMaxDepth) return Stop(kBad, "arrays nested more than 8 deep");
            // The memory bound: an element counts as one value besides its
            // fields, against twice the item's bytes before it plus 64 Ki,
            // and 131,072 in all.
            values_ += ek->fields.size() + 1;
            if (values_ > 2 * uint64_t(p - itemStart_) + 65536 || values_ > 131072) {
              return Stop(kBad, "too many element values");
            }
            Rec element;
            if (Result r = Record(p, *ek, depth + 1, &element, &p); r != kOk) return r;
            v.elements.recs.push_back(std::move(element));
            v.elements.groupOf.push_back(v.elements.closed);
          } else if (groups && d_[p] == end_ && p + 1 < n_ && ((ek && d_[p + 1] == ek->id) || d_[p + 1] == end_)) {
            ++v.elements.closed;
            ++p;
          } else {
            break;
          }
        }
        break;
      }
    }
  }
  if (p >= n_) return Stop(kCut, "cut before the end marker");
  if (d_[p] != end_) return Stop(kBad, "not the end marker");
  *end = p + 1;
  return kOk;
}

ReferenceJson Decoder::Run() {
  ReferenceJson out;
  const auto stop = [&](size_t at) {
    out.stopped = true;
    out.stopOffset = at;
    out.why = why_;
    return out;
  };
  if (n_ == 0) {
    why_ = "cut: the file is empty";
    return stop(0);
  }
  def_ = d_[0];
  if (def_ == 0 || def_ > 253) {
    why_ = "not a binary log: no definition marker";
    return stop(0);
  }
  enum_ = uint8_t(def_ + 1);
  end_ = uint8_t(def_ + 2);
  for (size_t at = 0; at < n_;) {
    const uint8_t b = d_[at];
    size_t end = at;
    Result r = kOk;
    if (b == def_) {
      r = KindDefinition(at, at == 0, &end);
    } else if (at == 0) {
      r = Stop(kBad, "not a binary log");
    } else if (b == enum_) {
      r = EnumDefinition(at, &end);
    } else if (b == end_) {
      r = Stop(kBad, "an end marker where an item belongs");
    } else if (!kindIds_.count(b)) {
      r = Stop(kBad, enumIds_.count(b) ? "an enumeration's id as a record" : "unknown id");
    } else if (elementNames_.count(kindIds_[b]->name)) {
      r = Stop(kBad, "an element where a record belongs");
    } else {
      Rec rec;
      itemStart_ = at;
      values_ = 0;
      r = Record(at, *kindIds_[b], 0, &rec, &end);
      if (r == kOk && end - at > kMaxItem) r = Stop(kBad, "an item larger than 16 MiB");
      if (r == kOk) {
        line_.clear();
        WriteObject(line_, rec, nullptr, 0);
        line_ += '\n';
      }
    }
    if (r == kCut && at == 0) why_ = "not a binary log: cut inside the first definition";
    if (r != kOk) return stop(at);
    out.lines += line_;
    ++out.items;
    at = end;
  }
  return out;
}

}  // namespace

ReferenceJson ReferenceJsonOf(const uint8_t* data, size_t size) { return Decoder(data, size).Run(); }

}  // namespace lum_test
