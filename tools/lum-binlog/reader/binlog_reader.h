// Streaming reader of the binary log file format: the decoder, which takes
// bytes from a source (sources.h), learns the schema from the definitions
// (schema.h) and hands out items.
//
// The reader knows only the file's own rules: the three marker bytes taken
// from the first byte, kind and enumeration definitions, the type letters of
// field names and the element arrays. It knows no record kind by name: what a
// file holds is learnt from its definitions. It is not part of the shipped
// library and is never linked into it.
//
// Memory stays bounded whatever the file size: a regular file is mapped and
// its pages given back behind the reader; other input goes through a window
// (1 MiB, grown only for an item larger than that, up to `kMaxItemSize`).
// The decoded record's storage is reused from item to item. Everything a
// `Next` call hands out (records, texts, diagnostics) stays valid until the
// following call; the schema stays valid for the reader's life.
//
// Decoding stops at the first error (an item that cannot be decoded); the
// error's offset is exact. A file cut short ends with a warning, after every
// whole item before the cut. A file whose first item is not a whole,
// well-formed kind definition is not a binary log: an error at offset 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <sys/types.h>

#include "tools/lum-binlog/reader/escape.h"
#include "tools/lum-binlog/reader/schema.h"
#include "tools/lum-binlog/reader/sources.h"

namespace lumlog {

struct Record;
struct Array;

struct Value {
  uint64_t num = 0;        // i, e, l, p
  std::string_view text;   // s (without its NUL)
  uint32_t array = 0;      // ao: index into Record::arrays
};

// A run of decoded values, arrays or elements in the reader's storage (a
// vector that may grow while the item is decoded, so the run is kept as
// where it starts in it).
template <typename T>
struct Span {
  const std::vector<T>* store = nullptr;
  uint32_t first = 0;
  uint32_t n = 0;
  const T& operator[](size_t i) const { return store->data()[first + i]; }
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  const T* data() const { return store ? store->data() + first : nullptr; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + n; }
};

struct Record {
  const KindDef* kind = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;   // bytes, id and end marker included
  uint32_t group = 0;  // for an element of a grouped array
  Span<Value> values;  // one per field of the kind
  Span<Array> arrays;  // one per "ao" field, in field order

  const Array& array(size_t field) const;
};

// The elements of one "ao" field. In the last array of a top-level record,
// an end marker followed by another element of the array's kind or by
// another end marker closes a group of elements (a bucket's bin groups);
// `groups` counts the closed groups and every element carries the number of
// its group.
struct Array {
  const KindDef* kind = nullptr;  // null when the element kind is not defined
  uint32_t count = 0;
  uint32_t groups = 0;
  Span<Record> elements;
  const Record& operator[](uint32_t i) const { return elements[i]; }
};

inline const Array& Record::array(size_t field) const { return arrays[values[field].array]; }

struct Diagnostic {
  enum Level { kWarning, kError };
  Level level = kWarning;
  uint64_t offset = 0;
  std::string message;
};

struct Item {
  enum Type { kKindDef, kEnumDef, kRecord, kDiagnostic };
  Type type = kRecord;
  uint64_t offset = 0;
  uint64_t size = 0;
  const uint8_t* bytes = nullptr;       // the item's bytes (not for a diagnostic)
  const KindDef* kind = nullptr;        // kKindDef
  const EnumDef* enumDef = nullptr;     // kEnumDef
  const Record* record = nullptr;       // kRecord
  const Diagnostic* diagnostic = nullptr;  // kDiagnostic
};

class Reader {
 public:
  static constexpr size_t kMaxItemSize = 16u << 20;
  // Real definitions take a few hundred bytes; the cap bounds the schema
  // (at most 253 definitions) whatever a file claims.
  static constexpr size_t kMaxDefinitionSize = 64u << 10;
  static constexpr int kMaxDepth = 8;
  // Values and elements (an element counting its fields and one) that one
  // item may decode to: what bounds the memory of a record of many
  // elements, whatever its size.
  static constexpr uint64_t kMaxDecoded = 1u << 17;

  // Reads from an open file descriptor, which stays the caller's.
  explicit Reader(int fd);
  // Reads from `source`, which must outlive the reader.
  explicit Reader(ByteSource* source);
  // Reads `size` bytes at `data`, which must outlive the reader.
  Reader(const void* data, size_t size);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next item, or false after the last. Warnings about a record (an
  // enumeration value without a name) come right after it. Records of
  // numbers only, the bulk of a log, are decoded here, inlined into the
  // caller's loop; everything else goes through NextItem.
  __attribute__((always_inline)) bool Next(Item* item) {
    if (pending_.empty() && !done_ && TakeFast(item)) return true;
    return NextItem(item);
  }

  // The caller reads the values of only the kinds `wanted` accepts (asked
  // once for each kind, and again when an element array names it). Of the other kinds, records of numbers only that
  // Next decodes itself come without values (`values` empty); elements of
  // kinds with no arrays and no enumerations are counted in their array but
  // not kept (`elements` empty); in any other record only the texts, arrays and
  // enumeration values are decoded (the other numbers are left as they
  // were). That is what `check` and `stats` need, at a fraction of the
  // cost. Every byte is checked the same either way; Redecode still decodes
  // everything.
  void ReadValuesOf(std::function<bool(const KindDef&)> wanted);

  // Records of the kinds `counted` accepts (asked once for each kind) are
  // only counted, by kind id, where they are records of numbers only whose
  // enumeration values all have names, or records with texts but no arrays
  // or enumerations: Next does not hand them out but
  // steps over them (checked as ever) to the next item it must hand out.
  // Any other record of such a kind (one at the very end of the data, one
  // with a warning) is handed out as usual, so a caller adds both.
  void CountOnly(std::function<bool(const KindDef&)> counted);
  // Records of kind `id` counted and not handed out so far.
  uint64_t counted(uint8_t id) const { return counted_[id]; }
  // Bytes of the records of kind `id` counted so far, for a kind with texts
  // (one of numbers only has records of one size).
  uint64_t countedBytes(uint8_t id) const { return countedBytes_[id]; }
  uint64_t countedRecords() const;

  // Decodes again the record in `bytes` (a copy of a record item this reader
  // handed out earlier, from `offset`) with the schema as it is now. The
  // result is kept apart from what Next hands out and stays valid until the
  // following call of Redecode; warnings are dropped. False when the bytes
  // are not one whole record.
  bool Redecode(const uint8_t* bytes, size_t size, uint64_t offset, Item* item);

  const Schema& schema() const { return schema_; }
  // Whether the items' bytes lie in the mapped file, where they stay while
  // the reader lives (else in a window that the next items reuse).
  bool mapped() const { return mapped_; }
  // True once an error stopped decoding, or the file was cut short.
  bool failed() const { return failed_; }
  bool truncated() const { return truncated_; }
  // Offset of the first error or of the cut; 0 when neither happened.
  uint64_t problemOffset() const { return problemOffset_; }
  uint64_t warnings() const { return warnings_; }
  // Bytes decoded into whole items so far.
  uint64_t position() const { return base_ + pos_; }

 private:
  enum Status { kOk, kMore, kBad };

  // Where one item's records, values and arrays are decoded to: reused from
  // item to item, so that its size follows the largest item, not the file.
  // Elements of one array are contiguous in the store of their depth.
  // Records point into it through their spans, which stay valid as it grows.
  struct Store {
    // What Trim keeps of each vector at least.
    static constexpr size_t kKeep = 1u << 14;
    std::vector<Value> values;
    std::vector<Array> arrays;
    std::vector<Record> elements[kMaxDepth + 2];
    size_t valuesUsed = 0;
    size_t arraysUsed = 0;
    size_t elementsUsed[kMaxDepth + 2] = {};
    bool big = false;  // some vector is larger than Trim keeps
    Record top;
    void Reset();
    void Trim();
  };

  void Init();
  bool NextItem(Item* item);
  inline bool TakeFast(Item* item);
  bool Fill(size_t want);
  void Release();
  Status ParseItem(Item* item);
  bool ReadFailed(Item* item);
  bool NotALog(Item* item, Status s);
  // Hands out `d` as the item; always true.
  bool Hand(Item* item, const Diagnostic& d);
  Status ParseKindDef(const uint8_t* p, Item* item);
  // The end of the bytes a definition at `start` may use.
  const uint8_t* DefinitionLimit(const uint8_t* start) const;
  Status DefinitionTooLong(const uint8_t* start, const uint8_t* limit, const char* what, const KindDef* kind);
  Status ParseEnumDef(const uint8_t* p, Item* item);
  Status ParseTop(const uint8_t*& p, const KindDef& kind);
  Status ParseRecord(const uint8_t*& p, const KindDef& kind, Record& rec, int depth);
  Status SkimElement(const uint8_t*& p, const KindDef& kind);
  Status NoEndMarker(const uint8_t* at, const KindDef& kind, uint64_t recordOffset);
  Status Charge(const uint8_t* element, const KindDef& kind);
  Status OverBudget(const uint8_t* element, const KindDef& kind);
  Status ChargeRun(const uint8_t* at, const KindDef& kind, uint64_t elements);
  size_t RoomFor(const KindDef& kind) const;
  void CheckEnums(const KindDef& kind, const Record& rec);
  Status More(const char* what, const FieldDef* field, const KindDef* kind);
  Status Bad(uint64_t offset, std::string message);
  void Resolve(FieldDef& field);
  void Warn(uint64_t offset, std::string message);
  uint64_t At(const uint8_t* p) const { return base_ + uint64_t(p - data_); }

  Schema schema_;
  std::unique_ptr<ByteSource> owned_;
  ByteSource* source_ = nullptr;
  bool mapped_ = false;
  std::unique_ptr<uint8_t[]> buf_;  // the window, not zeroed
  size_t bufSize_ = 0;
  const uint8_t* data_ = nullptr;
  size_t len_ = 0;  // valid bytes at data_
  size_t pos_ = 0;  // start of the next item in the window
  uint64_t base_ = 0;  // file offset of data_[0]
  uint64_t consumed_ = 0;  // last offset told to the source
  size_t releaseAt_ = SIZE_MAX;  // pos_ from which to tell it again
  uint8_t endMarker_ = 0;
  // Top-level kinds of numbers only, the bulk of a log, by id: decoded by
  // Next itself. What a record of the kind needs is worked out once, when
  // the kind is defined: its length, the values to hand out, and the
  // offsets of its enumeration values with the number of names each has.
  struct EnumCheck {
    uint32_t at;     // after the id
    uint32_t names;  // values below this have a name (0: no enumeration)
  };
  // How a kind's numbers are decoded, worked out once when it is defined.
  struct Plan {
    uint32_t valueBytes = 0;
    // Where each number lies after the id, and the bits it has (fixedSize).
    std::vector<uint32_t> valueOffsets;
    std::vector<uint64_t> valueMasks;
    // By field: at the first of a run of number fields, how many and their
    // bytes; for each number field, its offset in its run and its bits.
    std::vector<uint32_t> runFields, runBytes, runOffsets;
    std::vector<uint64_t> runMasks;
  };
  Plan plans_[256];  // by kind id (a kind's id is never taken again)
  void PlanKind(const KindDef& k);
  static inline void DecodeNumbers(const Plan& plan, const uint8_t* q, Value* values);
  // How the elements of an array are taken, from what the caller reads of
  // their kind.
  enum class ElementMode : uint8_t {
    kDecode,   // one by one, the general way (texts, arrays, enumerations)
    kNumbers,  // numbers only: in a loop of their own while they come whole
    kStep,     // numbers only that nobody reads: stepped over, counted
    kSkim,     // texts but no arrays or enumerations, unread: checked, counted
  };
  struct Fast {
    const KindDef* kind = nullptr;
    const Plan* plan = nullptr;
    // Bytes of a record: id, values, end marker; for an id that is not a
    // kind of numbers only, more than any data can hold.
    uint64_t size = UINT64_MAX / 2;
    uint32_t fields = 0;  // values handed out; 0 when none are read
    bool count = false;   // counted, not handed out (CountOnly)
    uint32_t enums = 0;   // "e" fields, checked in enumChecks_[id]
    uint32_t generation = UINT32_MAX;  // of the schema the checks were made for
  };
  Fast fast_[256];
  std::vector<EnumCheck> enumChecks_[256];
  // By id: the size of a record that is only counted and has no
  // enumeration values to check; 0 for any other id.
  uint32_t countStep_[256] = {};
  // By id: counted, and with texts but no arrays or enumerations: stepped
  // over field by field (SkimLength).
  bool skim_[256] = {};
  uint64_t countedBytes_[256] = {};
  uint32_t SkimLength(const uint8_t* p, size_t avail, uint8_t id) const;
  uint64_t counted_[256] = {};
  std::function<bool(const KindDef&)> wanted_;  // null: every kind's values
  std::function<bool(const KindDef&)> countOnly_;  // null: every record handed out
  bool unread_[256] = {};   // by id: the caller reads no values of the kind
  bool skipped_[256] = {};  // by id: unread, and the records numbers only
  void PlanFast(const KindDef& k);
  // Every enumeration value of the record at p has a name.
  inline bool EnumsNamed(Fast& fast, const uint8_t* p);
  void RefreshEnums(Fast& fast);
  size_t SkipCounted(size_t pos);
  bool eof_ = false;
  int readErrno_ = 0;  // the read that ended the file early, if one failed
  bool done_ = false;
  bool failed_ = false;
  bool truncated_ = false;
  uint64_t problemOffset_ = 0;
  uint64_t warnings_ = 0;
  uint64_t budget_ = 0;  // values and elements one item may still decode to

  Store main_, spare_;
  Store* store_ = &main_;
  uint64_t itemOffset_ = 0;
  std::string moreReason_;  // why the window ended inside the item
  Diagnostic error_;
  std::vector<Diagnostic> pending_;  // handed out before the next item
  size_t pendingNext_ = 0;
  bool quiet_ = false;  // warnings dropped (Redecode)
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file's numbers are read as they lie");

// A file's numbers, from any alignment.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// The numbers of a kind of numbers only at q (after the id), with at least 8
// bytes readable past the last: one load and mask per value, no branch.
__attribute__((always_inline)) inline void Reader::DecodeNumbers(const Plan& plan, const uint8_t* q,
                                                                 Value* values) {
  const size_t n = plan.valueOffsets.size();
  if (plan.valueBytes == 4 * n) {
    // 32-bit values only (most draws, a bucket's bins).
#pragma GCC unroll 4
    for (size_t i = 0; i < n; ++i) {
      uint32_t v;
      memcpy(&v, q + 4 * i, 4);
      values[i].num = v;
    }
    return;
  }
  const uint32_t* at = plan.valueOffsets.data();
  const uint64_t* mask = plan.valueMasks.data();
#pragma GCC unroll 4
  for (size_t i = 0; i < n; ++i) {
    uint64_t v;
    memcpy(&v, q + at[i], 8);
    values[i].num = v & mask[i];
  }
}

__attribute__((always_inline)) inline bool Reader::EnumsNamed(Fast& fast, const uint8_t* p) {
  // The names in the checks are those of the schema they were taken from:
  // taken again (out of line) once a definition has come since.
  if (fast.generation != schema_.generation()) RefreshEnums(fast);
  const EnumCheck* c = enumChecks_[*p].data();
  for (uint32_t i = 0; i < fast.enums; ++i) {
    uint32_t v;
    memcpy(&v, p + 1 + c[i].at, 4);
    if (v >= c[i].names) return false;  // the general path warns
  }
  return true;
}

// Records of numbers only, whole in the window: counted ones are stepped
// over, and the next other one becomes the item. False when the next item
// needs the general path (anything else, or too near the end of the data
// for the 8 bytes DecodeNumbers reads past the last value).
__attribute__((always_inline)) inline bool Reader::TakeFast(Item* item) {
  // In locals: the compiler cannot keep members in registers across the
  // stores of the counts.
  const uint8_t* const data = data_;
  const size_t len = len_;
  const uint8_t endMarker = endMarker_;
  size_t pos = pos_;
  for (;;) {
    const uint8_t* p = data + pos;
    // A byte past the data, or an id that is not a kind of numbers only,
    // fails the length test (see Fast::size).
    const Fast& fast = fast_[pos < len ? *p : 0];
    if (len - pos < fast.size + 8 || p[fast.size - 1] != endMarker) {
      // A counted record with texts is stepped over too.
      if (pos < len && skim_[*p]) {
        const size_t next = SkipCounted(pos);
        if (next != pos) {
          pos = next;
          continue;
        }
      }
      break;
    }
    if (fast.enums && !EnumsNamed(fast_[*p], p)) break;
    if (fast.count) {
      pos = SkipCounted(pos);
      continue;
    }
    Record& rec = main_.top;
    if (fast.fields) DecodeNumbers(*fast.plan, p + 1, main_.values.data());
    rec.kind = fast.kind;
    rec.offset = itemOffset_ = base_ + pos;
    rec.size = fast.size;
    rec.group = 0;
    rec.values = {&main_.values, 0, fast.fields};
    rec.arrays = {};
    item->type = Item::kRecord;
    item->offset = rec.offset;
    item->size = rec.size;
    item->bytes = p;
    item->kind = nullptr;
    item->enumDef = nullptr;
    item->record = &rec;
    item->diagnostic = nullptr;
    pos_ = pos + fast.size;
    if (pos_ >= releaseAt_) Release();
    return true;
  }
  pos_ = pos;
  return false;
}

// Formats a file offset as "1234 (0x4d2)".
std::string OffsetText(uint64_t offset);

}  // namespace lumlog
