// json: the items of a log as JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "tools/lum-binlog/output.h"

namespace lumlog {

// json: one object per line, with "type" in every object.
class JsonWriter {
 public:
  void Write(Output& out, const Item& item);
  // What the writer reads of a record's values (Reader::ReadValuesOf): a
  // top-level record of numbers only without enumerations is written from
  // its bytes.
  static bool ReadsValuesOf(const KindDef& kind) { return !kind.fixedSize || kind.hasEnums || kind.isElement; }

 private:
  void WriteRecord(Output& out, const Record& rec, bool element, bool grouped);
  struct Keys {
    const KindDef* kind = nullptr;
    Padded head, elementHead;  // {"type":"record","kind":"...","offset": / {"kind":...
    std::vector<Padded> keys;  // ,"key": for each field ({"key": for the first)
    // When every key fits kPad bytes: the keys again, one per kPad-byte
    // slot, and their lengths; copied with no size test or string to load.
    std::string slots;
    std::vector<uint8_t> slotLen;
    // With the slots, for a kind of numbers only without enumerations, the
    // values in order as pieces: a run of 32-bit numbers, then one 64-bit
    // value written as a decimal or hex string (or none, for the last
    // piece). Empty when there is no such plan.
    enum Tail : uint8_t { kNone, kDecimal64, kHex64 };
    struct Piece {
      uint32_t run;
      Tail tail;
    };
    std::vector<Piece> pieces;
    size_t room = 0;           // the most a record of numbers only takes
    // By field, at the first of a run of number fields: how many fields the
    // run has, and the most its keys and values take.
    std::vector<uint32_t> runs;
    std::vector<size_t> runRoom;
    std::vector<const EnumDef*> enums;  // of the "e" fields, when `room` was reckoned
  };
  char* WriteNumbers(char* p, const Keys& keys, const Record& rec, bool element, bool grouped);
  char* WriteFromBytes(char* p, const Keys& keys, const Record& rec, const uint8_t* bytes);
  std::vector<Value> scratch_;  // values decoded from bytes, for long keys
  const std::vector<Padded>& EnumNamesOf(const EnumDef* e);
  const Keys& KeysFor(const KindDef* kind);
  // The cached keys of a kind while they hold (a kind with enumerations is
  // asked of KeysFor, which checks its names), else KeysFor's.
  const Keys& KeysOf(const KindDef* kind) {
    const Keys& cached = cache_[kind->id];
    return cached.kind == kind && !kind->hasEnums ? cached : KeysFor(kind);
  }
  // The value's name as a JSON string, or null when it has none.
  const Padded* EnumJson(const FieldDef& field, uint64_t v);
  // A number field's JSON value, into room the caller reserved.
  char* WriteNumberValue(char* p, FieldType type, const FieldDef& field, uint64_t v);
  std::vector<Keys> cache_ = std::vector<Keys>(256);  // by kind id
  struct EnumNames {
    const EnumDef* def = nullptr;
    std::vector<Padded> json;
  };
  std::vector<EnumNames> enums_ = std::vector<EnumNames>(256);  // by enumeration id
};

}  // namespace lumlog
