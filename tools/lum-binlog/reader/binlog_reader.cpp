// The decoding stage of the reader: items from the window or the mapped
// file, records of numbers only on a fast path of their own.
#include "tools/lum-binlog/reader/binlog_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/lum-binlog/reader/internal.h"

namespace lumlog {

using namespace reader_internal;

namespace {

constexpr size_t kWindow = 1u << 20;
// A mapped file gives back its pages behind the reader in steps of this.
// The pages ahead come by faults: with the kernel's read-around that costs
// less than mapping them ahead in one call.
constexpr uint64_t kReleaseStep = 2u << 20;
// Values and elements one item may decode to, beyond two per byte: an
// element of a kind of many empty arrays takes two bytes.
constexpr uint64_t kDecodedSlack = 1u << 16;

}  // namespace

std::string OffsetText(uint64_t offset) {
  char buf[48];
  snprintf(buf, sizeof buf, "%llu (0x%llx)", static_cast<unsigned long long>(offset),
           static_cast<unsigned long long>(offset));
  return buf;
}

Reader::Reader(int fd) : owned_(SourceFor(fd)), source_(owned_.get()) { Init(); }

Reader::Reader(ByteSource* source) : source_(source) { Init(); }

Reader::Reader(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data)), len_(size), eof_(true) {
  if (!data_) data_ = reinterpret_cast<const uint8_t*>("");
}

void Reader::Init() {
  const uint8_t* whole = nullptr;
  size_t size = 0;
  if (source_->Whole(&whole, &size)) {
    data_ = whole;
    len_ = size;
    eof_ = true;
    mapped_ = true;
    releaseAt_ = kReleaseStep;
    return;
  }
  buf_.reset(new uint8_t[kWindow]);
  bufSize_ = kWindow;
  data_ = buf_.get();
}

void Reader::Store::Reset() {
  valuesUsed = arraysUsed = 0;
  for (size_t& n : elementsUsed) n = 0;
}

// After an item far larger than the ones that follow, its storage goes.
void Reader::Store::Trim() {
  size_t largest = std::max(values.size(), arrays.size());
  for (const auto& e : elements) largest = std::max(largest, e.size());
  big = largest > kKeep;
  if (!big) return;
  auto trim = [&](auto& v, size_t used) {
    if (v.size() > kKeep && used < v.size() / 4) {
      v.resize(std::max(used, kKeep));
      v.shrink_to_fit();
    }
  };
  trim(values, valuesUsed);
  trim(arrays, arraysUsed);
  for (size_t d = 0; d < std::size(elements); ++d) trim(elements[d], elementsUsed[d]);
}

// Moves the unread tail to the front of the window and reads until it holds
// `want` bytes from the next item on (or the window is full), growing the
// window for an item larger than it. False when nothing more could be read.
bool Reader::Fill(size_t want) {
  if (eof_) return false;
  if (pos_ > 0) {
    memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
    base_ += pos_;
    len_ -= pos_;
    pos_ = 0;
  }
  const size_t cap = kMaxItemSize + kWindow;
  want = std::min(want, cap);
  if (len_ == bufSize_ || want > bufSize_) {
    const size_t size = std::min(std::max(bufSize_ * 2, want), cap);
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[size]);
    memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    bufSize_ = size;
  }
  data_ = buf_.get();
  bool got = false;
  while (len_ < bufSize_ && (!got || len_ < want)) {
    const ssize_t n = got ? source_->ReadNow(buf_.get() + len_, bufSize_ - len_)
                          : source_->Read(buf_.get() + len_, bufSize_ - len_);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && got) return true;  // nothing more yet: what came is decoded
    if (n <= 0) {
      if (n < 0) readErrno_ = errno;
      eof_ = true;
      return got;
    }
    len_ += size_t(n);
    got = true;
  }
  return true;
}

void Reader::Warn(uint64_t offset, std::string message) {
  if (quiet_) return;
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

bool Reader::NextItem(Item* item) {
  if (pendingNext_ < pending_.size()) return Hand(item, pending_[pendingNext_++]);
  if (!pending_.empty()) {
    pending_.clear();
    pendingNext_ = 0;
  }
  if (done_) return false;
  if (TakeFast(item)) return true;
  for (;;) {
    if (pos_ == len_ && !Fill(1)) {
      if (readErrno_) return ReadFailed(item);
      done_ = true;
      if (base_ + pos_ == 0) {
        truncated_ = failed_ = true;
        Warn(0, "the file is empty");
        return Next(item);
      }
      return false;
    }
    itemOffset_ = At(data_ + pos_);
    Status s = ParseItem(item);
    if (s == kOk && item->size > kMaxItemSize)
      s = Bad(itemOffset_, "an item larger than 16 MiB (" + std::to_string(item->size) + " bytes)");
    if (s == kOk) {
      pos_ += size_t(item->size);
      if (pos_ >= releaseAt_) Release();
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
        // Decode again with at least twice the bytes (or knowing that none
        // follow), so that a large item costs linear time on any input.
        Fill(2 * (len_ - pos_));
        continue;
      } else if (readErrno_) {
        return ReadFailed(item);
      } else if (schema_.order_.empty()) {
        return NotALog(item, s);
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
    if (schema_.order_.empty()) return NotALog(item, s);
    done_ = true;
    failed_ = true;
    problemOffset_ = error_.offset;
    return Hand(item, error_);
  }
}

// Tells a mapped source that the bytes before the current item are done.
void Reader::Release() {
  consumed_ = itemOffset_;  // the item just handed out stays mapped
  source_->Consumed(consumed_);
  releaseAt_ = pos_ + kReleaseStep;
}

// The first item did not decode to a definition: the file is something
// else, said with what it starts with.
bool Reader::NotALog(Item* item, Status s) {
  done_ = failed_ = true;
  problemOffset_ = 0;
  std::string why = s == kMore ? "the file ends inside it (" + moreReason_ + ")" : error_.message;
  if (why.compare(0, 16, "not a binary log") == 0) {
    error_ = {Diagnostic::kError, 0, why};
    return Hand(item, error_);
  }
  const size_t shown = std::min<size_t>(len_ - pos_, 24);
  error_ = {Diagnostic::kError, 0,
            "not a binary log: its first item is not a well-formed kind definition: " + why +
                "; the file starts with \"" +
                Visible(std::string_view(reinterpret_cast<const char*>(data_ + pos_), shown), '"') + "\"" +
                (len_ - pos_ > shown ? "..." : "")};
  return Hand(item, error_);
}

void Reader::ReadValuesOf(std::function<bool(const KindDef&)> wanted) {
  wanted_ = std::move(wanted);
  for (const Schema::Entry& e : schema_.order_)
    if (e.kind) PlanFast(*e.kind);
}

void Reader::CountOnly(std::function<bool(const KindDef&)> counted) {
  countOnly_ = std::move(counted);
  for (const Schema::Entry& e : schema_.order_)
    if (e.kind) PlanFast(*e.kind);
}

uint64_t Reader::countedRecords() const {
  uint64_t n = 0;
  for (uint64_t c : counted_) n += c;
  return n;
}

void Reader::PlanKind(const KindDef& k) {
  Plan& plan = plans_[k.id];
  plan = Plan{};
  plan.valueBytes = k.valueBytes;
  plan.valueOffsets = k.valueOffsets;
  for (FieldType t : k.types)
    if (t != FieldType::kText && t != FieldType::kArray)
      plan.valueMasks.push_back(Width(t) == 4 ? 0xffffffffu : ~uint64_t(0));
  // Runs of number fields, decoded with one bounds check each.
  const size_t nf = k.types.size();
  plan.runFields.assign(nf, 0);
  plan.runBytes.assign(nf, 0);
  plan.runOffsets.assign(nf, 0);
  plan.runMasks.assign(nf, 0);
  for (size_t i = 0; i < nf;) {
    size_t j = i;
    uint32_t at = 0;
    for (; j < nf && k.types[j] != FieldType::kText && k.types[j] != FieldType::kArray; ++j) {
      plan.runOffsets[j] = at;
      plan.runMasks[j] = Width(k.types[j]) == 4 ? 0xffffffffu : ~uint64_t(0);
      at += uint32_t(Width(k.types[j]));
    }
    if (j == i) {
      ++i;
      continue;
    }
    plan.runFields[i] = uint32_t(j - i);
    plan.runBytes[i] = at;
    i = j;
  }
}

// How Next takes the records of `k`, from what the caller asked for.
void Reader::PlanFast(const KindDef& k) {
  const uint8_t id = k.id;
  unread_[id] = wanted_ && !wanted_(k);
  skipped_[id] = unread_[id] && k.fixedSize && !k.hasEnums;
  skim_[id] = false;
  if (!k.fixedSize || k.isElement || k.fields.size() > Store::kKeep) {
    fast_[id] = Fast{};
    countStep_[id] = 0;
    skim_[id] = !k.fixedSize && !k.isElement && !k.hasArrays && !k.hasEnums && countOnly_ && countOnly_(k);
    return;
  }
  if (main_.values.size() < k.fields.size()) main_.values.resize(k.fields.size());
  Fast& f = fast_[id];
  f.kind = &k;
  f.plan = &plans_[id];
  f.size = k.valueBytes + 2;
  f.fields = unread_[id] ? 0 : uint32_t(k.fields.size());
  f.count = countOnly_ && countOnly_(k);
  f.enums = uint32_t(k.enumFields.size());
  f.generation = UINT32_MAX;
  countStep_[id] = f.count && !f.enums ? uint32_t(f.size) : 0;
}

// Counts the records from `pos` on that are only counted, and returns where
// the first other item starts: the tight loop of `check` and `stats`, out of
// line so that the caller's registers do not crowd it.
__attribute__((noinline)) size_t Reader::SkipCounted(size_t pos) {
  const uint8_t* const data = data_;
  const size_t len = len_;
  const uint8_t endMarker = endMarker_;
  size_t releaseAt = releaseAt_;
  for (;;) {
    if (pos >= len) break;
    const uint8_t id = data[pos];
    uint32_t n = countStep_[id];
    if (!n && skim_[id]) {
      // A counted kind with texts: its fields are stepped over one by one.
      n = SkimLength(data + pos, len - pos, id);
      if (!n) break;
      countedBytes_[id] += n;
    } else if (!n) {
      // A counted kind with enumerations: its values are checked first.
      Fast& fast = fast_[id];
      if (!fast.count || len - pos < fast.size + 8 || !EnumsNamed(fast, data + pos)) break;
      n = uint32_t(fast.size);
    }
    if (len - pos < n || data[pos + n - 1] != endMarker) break;
    ++counted_[id];
    pos += n;
    if (pos >= releaseAt) {
      pos_ = pos;
      itemOffset_ = base_ + pos;  // nothing handed out stays in use
      Release();
      releaseAt = releaseAt_;
    }
  }
  return pos;
}

// The bytes of the whole record of kind `id` (texts, no arrays or
// enumerations) at p, end marker included; 0 when it is not whole within
// `avail` and the item limit, or its end marker is wrong: the general path
// then takes it (and says what is wrong).
uint32_t Reader::SkimLength(const uint8_t* p, size_t avail, uint8_t id) const {
  const KindDef& kind = *schema_.kinds_[id];
  const Plan& plan = plans_[id];
  const uint8_t* q = p + 1;
  const uint8_t* end = p + std::min(avail, kMaxItemSize);
  const size_t nf = kind.types.size();
  for (size_t i = 0; i < nf;) {
    if (plan.runFields[i]) {
      if (size_t(end - q) < plan.runBytes[i]) return 0;
      q += plan.runBytes[i];
      i += plan.runFields[i];
      continue;
    }
    const void* nul = memchr(q, 0, size_t(end - q));
    if (!nul) return 0;
    q = static_cast<const uint8_t*>(nul) + 1;
    ++i;
  }
  if (q >= end || *q != endMarker_) return 0;
  return uint32_t(q + 1 - p);
}

void Reader::RefreshEnums(Fast& fast) {
  KindDef& kind = *schema_.kinds_[fast.kind->id];
  const Plan& plan = plans_[kind.id];
  std::vector<EnumCheck>& checks = enumChecks_[kind.id];
  checks.clear();
  for (uint32_t i : kind.enumFields) {
    FieldDef& f = kind.fields[i];
    Resolve(f);
    const size_t names = f.enumDef ? f.enumDef->values.size() : 0;
    checks.push_back({plan.runOffsets[i], uint32_t(std::min<size_t>(names, UINT32_MAX))});
  }
  fast.generation = schema_.generation();
}

bool Reader::Redecode(const uint8_t* bytes, size_t size, uint64_t offset, Item* item) {
  const uint8_t* data = data_;
  const size_t len = len_, pos = pos_;
  const uint64_t base = base_, itemOffset = itemOffset_;
  const bool eof = eof_;
  Diagnostic error = error_;
  data_ = bytes;
  len_ = size;
  pos_ = 0;
  base_ = offset;
  eof_ = true;
  itemOffset_ = offset;
  store_ = &spare_;
  quiet_ = true;
  spare_.Reset();
  const KindDef* kind = size ? schema_.kinds_[bytes[0]] : nullptr;
  const uint8_t* p = bytes;
  const bool ok = kind && ParseTop(p, *kind) == kOk && spare_.top.size == size;
  if (ok) {
    *item = Item{};
    item->type = Item::kRecord;
    item->offset = offset;
    item->size = size;
    item->bytes = bytes;
    item->record = &spare_.top;
  }
  data_ = data;
  len_ = len;
  pos_ = pos;
  base_ = base;
  eof_ = eof;
  itemOffset_ = itemOffset;
  error_ = std::move(error);
  store_ = &main_;
  quiet_ = false;
  return ok;
}

bool Reader::ReadFailed(Item* item) {
  done_ = failed_ = true;
  problemOffset_ = base_ + len_;
  const std::string why = source_ ? source_->ReadError() : std::string();
  error_ = {Diagnostic::kError, problemOffset_,
            why.empty() ? std::string("the file cannot be read past this point: ") + strerror(readErrno_)
                        : "the file cannot be decompressed past this point: " + why};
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
    endMarker_ = schema_.endMarker();
  }
  item->offset = itemOffset_;
  item->bytes = p;
  item->kind = nullptr;
  item->enumDef = nullptr;
  item->record = nullptr;
  item->diagnostic = nullptr;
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
  Status s = ParseTop(p, *kind);
  if (s != kOk) return s;
  item->type = Item::kRecord;
  item->record = &main_.top;
  item->size = main_.top.size;
  return kOk;
}


Reader::Status Reader::NoEndMarker(const uint8_t* at, const KindDef& kind, uint64_t recordOffset) {
  return Bad(At(at), "expected the end marker " + Hex2(schema_.endMarker()) + " of the " + Quoted(kind.name) +
                         " record at " + OffsetText(recordOffset) + ", found " + Hex2(*at));
}

Reader::Status Reader::OverBudget(const uint8_t* element, const KindDef& kind) {
  if (budget_ > kMaxDecoded)
    return Bad(At(element), "an item that decodes to more than " + std::to_string(kMaxDecoded) +
                                " values and elements (element arrays of kind " + Quoted(kind.name) + ")");
  return Bad(At(element), "an item with more values than its bytes can hold (element arrays of kind " +
                              Quoted(kind.name) + ")");
}

// Elements taken by the loops of numbers-only elements, charged in one go.
inline Reader::Status Reader::ChargeRun(const uint8_t* at, const KindDef& kind, uint64_t elements) {
  budget_ += elements * (kind.fields.size() + 1);
  return budget_ <= kMaxDecoded ? kOk : OverBudget(at, kind);
}

// Elements of `kind` the loops of numbers-only elements may still take.
inline size_t Reader::RoomFor(const KindDef& kind) const {
  return budget_ >= kMaxDecoded ? 0 : size_t((kMaxDecoded - budget_) / (kind.fields.size() + 1));
}

// An element's values count against the item's bytes, so that what an item
// decodes to stays bounded by its size whatever its kinds hold.
inline Reader::Status Reader::Charge(const uint8_t* element, const KindDef& kind) {
  budget_ += kind.fields.size() + 1;
  if (budget_ <= 2 * uint64_t(element - (data_ + pos_)) + kDecodedSlack && budget_ <= kMaxDecoded) return kOk;
  return OverBudget(element, kind);
}

// A top-level record into the store's `top`, checked.
Reader::Status Reader::ParseTop(const uint8_t*& p, const KindDef& kindC) {
  KindDef& kind = *schema_.kinds_[kindC.id];
  Store& st = *store_;
  Record& rec = st.top;
  if (!kind.fixedSize) {
    if (st.big) st.Trim();
    st.Reset();
    return ParseRecord(p, kind, rec, 0);
  }
  // Numbers only, the bulk of a log: one bounds check for the record.
  const uint8_t* end = data_ + len_;
  const uint8_t* start = p;
  const size_t nfields = kind.fields.size();
  if (size_t(end - start) < size_t(kind.valueBytes) + 2) {
    const uint8_t* q = start + 1;
    for (const FieldDef& f : kind.fields) {
      if (size_t(end - q) < Width(f.type)) return More("the value", &f, &kind);
      q += Width(f.type);
    }
    return More("the end marker", nullptr, &kind);
  }
  if (st.values.size() < nfields) st.values.resize(nfields);
  Value* values = st.values.data();
  const uint8_t* q = start + 1;
  if (size_t(end - start) >= size_t(kind.valueBytes) + 2 + 8) {
    DecodeNumbers(plans_[kind.id], q, values);
    q += kind.valueBytes;
  } else {
    const FieldType* types = kind.types.data();
    for (size_t i = 0; i < nfields; ++i) {
      if (types[i] == FieldType::kU32 || types[i] == FieldType::kEnum) {
        values[i].num = Load32(q);
        q += 4;
      } else {
        values[i].num = Load64(q);
        q += 8;
      }
    }
  }
  if (*q != schema_.endMarker())
    return NoEndMarker(q, kind, At(start));
  p = q + 1;
  rec.kind = &kind;
  rec.offset = At(start);
  rec.size = uint64_t(p - start);
  rec.group = 0;
  rec.values = {&st.values, 0, uint32_t(nfields)};
  rec.arrays = {};
  if (kind.hasEnums) CheckEnums(kind, rec);
  return kOk;
}

// Enumeration values without a name are kept as numbers, with a warning
// at the value when its offset follows from the fields before it.
void Reader::CheckEnums(const KindDef& kindC, const Record& rec) {
  KindDef& kind = *schema_.kinds_[kindC.id];
  uint64_t at = rec.offset + 1;
  size_t walked = 0;  // fields whose bytes `at` has passed
  for (uint32_t i : kind.enumFields) {
    FieldDef& f = kind.fields[i];
    Resolve(f);
    const uint64_t v = rec.values[i].num;
    if (f.enumDef && v < f.enumDef->values.size()) continue;
    for (; walked < i && at != rec.offset; ++walked) {
      const FieldType t = kind.fields[walked].type;
      if (t == FieldType::kText || t == FieldType::kArray) at = rec.offset;
      else at += Width(t);
    }
    if (f.enumDef)
      Warn(at, "the value " + std::to_string(v) + " of " + Quoted(f.name) + " in " + Quoted(kind.name) +
                   " has no name in the enumeration " + Quoted(f.enumDef->name) + " (" +
                   std::to_string(f.enumDef->values.size()) + " names)");
    else
      Warn(at, "the value " + std::to_string(v) + " of " + Quoted(f.name) + " in " + Quoted(kind.name) +
                   ": no enumeration " + Quoted(f.display) + " is defined");
  }
}

// Decodes a record with texts or arrays, or an element, into `rec`. The
// values, arrays and elements go to the store, which may grow while they are
// decoded: the spans keep where they start.
Reader::Status Reader::ParseRecord(const uint8_t*& p, const KindDef& kindC, Record& rec, int depth) {
  KindDef& kind = *schema_.kinds_[kindC.id];
  const Plan& plan = plans_[kind.id];
  Store& st = *store_;
  const uint8_t* end = data_ + len_;
  const uint8_t* start = p;
  const uint8_t endMarker = schema_.endMarker();
  const size_t nfields = kind.fields.size();
  rec.kind = &kind;
  rec.offset = At(start);
  rec.group = 0;
  const size_t vfirst = st.valuesUsed;
  if (st.values.size() < vfirst + nfields) {
    st.values.resize(std::max(st.values.size() * 2, vfirst + nfields));
    st.big = true;  // Trim decides
  }
  st.valuesUsed += nfields;
  rec.values = {&st.values, uint32_t(vfirst), uint32_t(nfields)};
  const size_t afirst = st.arraysUsed;
  if (st.arrays.size() < afirst + kind.arrayCount) {
    st.arrays.resize(std::max(st.arrays.size() * 2, afirst + kind.arrayCount));
    st.big = true;
  }
  st.arraysUsed += kind.arrayCount;
  rec.arrays = {&st.arrays, uint32_t(afirst), kind.arrayCount};
  if (depth > 0) {
    if (Status s = Charge(start, kind); s != kOk) return s;
  } else {
    budget_ = 0;
  }
  ++p;

  uint32_t arrays = 0;
  const FieldType* types = kind.types.data();
  // Numbers nobody reads are stepped over; only the enumeration values,
  // which CheckEnums looks at, are taken.
  const bool unread = unread_[kind.id] && store_ == &main_;
  const uint32_t* enumAt = kind.enumFields.data();
  const uint32_t* enumEnd = enumAt + kind.enumFields.size();
  for (size_t i = 0; i < nfields; ++i) {
    if (plan.runFields[i] > 1 && size_t(end - p) >= size_t(plan.runBytes[i]) + 8) {
      Value* v = &st.values[vfirst + i];
      const uint32_t* at = &plan.runOffsets[i];
      const uint64_t* mask = &plan.runMasks[i];
      const uint32_t n = plan.runFields[i];
      if (!unread && plan.runBytes[i] == 4 * n) {
        for (uint32_t k = 0; k < n; ++k) v[k].num = Load32(p + 4 * k);  // 32-bit values only
      } else if (!unread) {
        for (uint32_t k = 0; k < n; ++k) v[k].num = Load64(p + at[k]) & mask[k];
      } else {
        for (; enumAt != enumEnd && *enumAt < i + n; ++enumAt)
          if (*enumAt >= i) v[*enumAt - i].num = Load32(p + at[*enumAt - i]);
      }
      p += plan.runBytes[i];
      i += n - 1;
      continue;
    }
    switch (types[i]) {
      case FieldType::kU32:
      case FieldType::kEnum:
        if (end - p < 4) return More("the value", &kind.fields[i], &kind);
        st.values[vfirst + i].num = Load32(p);
        p += 4;
        break;
      case FieldType::kU64:
      case FieldType::kPtr:
        if (end - p < 8) return More("the value", &kind.fields[i], &kind);
        st.values[vfirst + i].num = Load64(p);
        p += 8;
        break;
      case FieldType::kText:
        if (!TakeText(p, end, &st.values[vfirst + i].text))
          return More("text without NUL", &kind.fields[i], &kind);
        break;
      case FieldType::kArray: {
        FieldDef& f = kind.fields[i];
        Resolve(f);
        st.values[vfirst + i].array = arrays;
        const size_t ai = afirst + arrays++;
        const KindDef* ek = f.elementKind;
        std::vector<Record>& els = st.elements[depth + 1];
        const size_t efirst = st.elementsUsed[depth + 1];
        const bool grouped = depth == 0 && i + 1 == nfields;
        const int elemId = ek ? ek->id : -1;
        uint32_t count = 0, groups = 0;
        const bool numbers = ek && ek->fixedSize && !ek->hasEnums && depth + 1 <= kMaxDepth;
        const bool mainStore = store_ == &main_;  // (Redecode decodes everything)
        const ElementMode mode =
            numbers ? (skipped_[ek->id] && mainStore ? ElementMode::kStep : ElementMode::kNumbers)
            : ek && !ek->hasArrays && !ek->hasEnums && unread_[ek->id] && mainStore ? ElementMode::kSkim
                                                                                   : ElementMode::kDecode;
        const bool keep = mode == ElementMode::kDecode || mode == ElementMode::kNumbers;
        const Plan& ePlan = plans_[ek ? ek->id : 0];
        const uint32_t vb = numbers ? ek->valueBytes : 0;
        const uint32_t vn = numbers ? uint32_t(ek->types.size()) : 0;
        for (;;) {
          if (mode == ElementMode::kStep) {
            // Numbers-only elements nobody reads: stepped over by their
            // fixed size. In a local: `p` is the caller's, kept in memory.
            const uint8_t* q = p;
            const size_t step = size_t(vb) + 2;
            // The room as a bound on the bytes taken, one element past it
            // (the error's): no test more in the loop.
            const uint8_t* const limit = q + std::min<uint64_t>(uint64_t(end - q), (RoomFor(*ek) + 1) * step);
            while (size_t(limit - q) >= step && *q == elemId && q[step - 1] == endMarker) q += step;
            const size_t n = size_t(q - p) / step;
            count += uint32_t(n);
            if (Status s = ChargeRun(q - step, *ek, n); s != kOk) return s;
            p = q;
          }
          if (mode == ElementMode::kNumbers) {
            // In locals: `p` and the store's counts live in memory.
            const uint8_t* q = p;
            size_t ei = st.elementsUsed[depth + 1];
            size_t vf = st.valuesUsed;
            const size_t step = size_t(vb) + 2;
            // The room as a bound on the bytes taken, one element past it
            // (the error's), and the 8 bytes DecodeNumbers reads past one.
            const uint8_t* const limit = q + std::min<uint64_t>(uint64_t(end - q), (RoomFor(*ek) + 1) * step + 8);
            const size_t ei0 = ei;
            while (size_t(limit - q) >= step + 8 && *q == elemId && q[step - 1] == endMarker) {
              // (Four bytes a value at least: within the budget of values.)
              if (els.size() <= ei) {
                els.resize(std::max<size_t>(els.size() * 2, 16));
                st.big = true;
              }
              if (st.values.size() < vf + vn) {
                st.values.resize(std::max(st.values.size() * 2, vf + vn));
                st.big = true;
              }
              DecodeNumbers(ePlan, q + 1, st.values.data() + vf);
              Record& el = els[ei];
              el.kind = ek;
              el.offset = At(q);
              el.size = step;
              el.group = groups;
              el.values = {&st.values, uint32_t(vf), vn};
              el.arrays = {};
              q += step;
              ++ei;
              vf += vn;
              ++count;
            }
            p = q;
            st.elementsUsed[depth + 1] = ei;
            st.valuesUsed = vf;
            if (Status s = ChargeRun(q - step, *ek, ei - ei0); s != kOk) return s;
          }
          if (p == end) return More("the next element or end marker", &f, &kind);
          if (*p == elemId) {
            if (depth + 1 > kMaxDepth)
              return Bad(At(p), "element arrays nested more than " + std::to_string(kMaxDepth) + " deep");
            if (mode == ElementMode::kSkim) {
              Status s = SkimElement(p, *ek);
              if (s != kOk) return s;
              ++count;
              continue;
            }
            const size_t ei = keep ? st.elementsUsed[depth + 1]++ : st.elementsUsed[depth + 1];
            if (els.size() <= ei) {
              els.resize(std::max<size_t>(els.size() * 2, 16));
              st.big = true;
            }
            Status s = ParseRecord(p, *ek, els[ei], depth + 1);
            if (s != kOk) return s;
            els[ei].group = groups;
            ++count;
            continue;
          }
          if (grouped && *p == endMarker) {
            if (end - p < 2) {
              if (!eof_) return More("the byte after an end marker", &f, &kind);
              break;  // the file's last byte: the record's own end marker
            }
            if (p[1] == elemId || p[1] == endMarker) {
              ++groups;
              ++p;
              continue;
            }
          }
          break;
        }
        Array& a = st.arrays[ai];
        a.kind = ek;
        a.count = count;
        a.groups = groups;
        a.elements = {&els, uint32_t(efirst), keep ? count : 0};
        break;
      }
    }
  }
  if (p == end) return More("the end marker", nullptr, &kind);
  if (*p != endMarker)
    return NoEndMarker(p, kind, rec.offset);
  ++p;
  rec.size = uint64_t(p - start);
  if (kind.hasEnums) {
    CheckEnums(kind, rec);
  }
  return kOk;
}

// An element ParseRecord would decode into values nobody reads, of a kind
// without arrays or enumerations: the same checks and the same errors,
// nothing stored.
Reader::Status Reader::SkimElement(const uint8_t*& p, const KindDef& kind) {
  const uint8_t* end = data_ + len_;
  const uint8_t* start = p;
  const size_t nfields = kind.fields.size();
  const Plan& plan = plans_[kind.id];
  if (Status s = Charge(start, kind); s != kOk) return s;
  ++p;
  const FieldType* types = kind.types.data();
  for (size_t i = 0; i < nfields; ++i) {
    if (plan.runFields[i] > 1 && size_t(end - p) >= size_t(plan.runBytes[i]) + 8) {
      p += plan.runBytes[i];
      i += plan.runFields[i] - 1;
      continue;
    }
    std::string_view text;
    switch (types[i]) {
      case FieldType::kU32:
      case FieldType::kEnum:
        if (end - p < 4) return More("the value", &kind.fields[i], &kind);
        p += 4;
        break;
      case FieldType::kU64:
      case FieldType::kPtr:
        if (end - p < 8) return More("the value", &kind.fields[i], &kind);
        p += 8;
        break;
      case FieldType::kText:
        if (!TakeText(p, end, &text)) return More("text without NUL", &kind.fields[i], &kind);
        break;
      case FieldType::kArray:
        break;  // none in a kind skimmed
    }
  }
  if (p == end) return More("the end marker", nullptr, &kind);
  if (*p != schema_.endMarker())
    return NoEndMarker(p, kind, At(start));
  ++p;
  return kOk;
}

}  // namespace lumlog
