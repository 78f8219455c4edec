// What a binary log defines: its kinds, their fields and enumerations, as
// the reader learns them from the file's definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumlog {

enum class FieldType : uint8_t {
  kU32,    // "i": 4 bytes
  kEnum,   // "e": 4 bytes, a position in the enumeration named by the field
  kU64,    // "l": 8 bytes
  kPtr,    // "p": 8 bytes, an address shown in hex
  kText,   // "s": text and NUL
  kArray,  // "ao": element records of the kind named by the field
};

struct EnumDef;
struct KindDef;

struct FieldDef {
  FieldType type = FieldType::kU32;
  std::string name;     // as written in the file, type prefix included
  std::string display;  // the name without its prefix
  // `display`, made unique within its kind for outputs whose columns or
  // keys must not repeat: a repeated name takes the first suffix "#2",
  // "#3", ... that no other field of the kind has as its name or key.
  std::string key;
  // The enumeration ("e") or element kind ("ao") that `display` names,
  // looked up again whenever the schema has grown since the last look.
  const EnumDef* enumDef = nullptr;
  const KindDef* elementKind = nullptr;
  uint32_t resolvedAt = UINT32_MAX;
};

struct KindDef {
  uint8_t id = 0;
  uint64_t offset = 0;  // of its definition
  std::string name;
  std::vector<FieldDef> fields;
  bool fixedSize = true;    // numbers only: every record has the same size
  uint32_t valueBytes = 0;  // bytes of the values when fixedSize
  bool isElement = false;   // some kind holds it in an "ao" field
  bool hasEnums = false;
  bool hasArrays = false;
  // The fields' types, packed: what the decoding loop walks.
  std::vector<FieldType> types;
  std::vector<uint32_t> enumFields;  // indexes of the "e" fields
  // Where each number lies after the id (fixedSize).
  std::vector<uint32_t> valueOffsets;
  uint32_t arrayCount = 0;           // "ao" fields
};

struct EnumDef {
  uint8_t id = 0;
  uint64_t offset = 0;
  std::string name;
  std::vector<std::string> values;  // value 0 first
};

// What the file has defined so far, in file order.
class Schema {
 public:
  uint8_t defMarker() const { return def_; }
  uint8_t enumMarker() const { return uint8_t(def_ + 1); }
  uint8_t endMarker() const { return uint8_t(def_ + 2); }
  bool started() const { return started_; }
  // 0 and the markers, which no kind or enumeration may take as its id.
  bool Reserved(uint8_t id) const {
    return id == 0 || id == def_ || id == enumMarker() || id == endMarker();
  }

  const KindDef* kindById(uint8_t id) const { return kinds_[id]; }
  const EnumDef* enumById(uint8_t id) const { return enums_[id]; }
  const KindDef* FindKind(std::string_view name) const;
  const EnumDef* FindEnum(std::string_view name) const;

  struct Entry {
    const KindDef* kind;  // exactly one of the two is set
    const EnumDef* enumDef;
  };
  const std::vector<Entry>& order() const { return order_; }
  // Grows by one with every definition; lets lazy look-ups notice new names.
  uint32_t generation() const { return uint32_t(order_.size()); }

  // The name of value `v` of the field's enumeration, or null.
  static const char* EnumName(const FieldDef& field, uint64_t v);

 private:
  friend class Reader;
  bool started_ = false;
  uint8_t def_ = 0;
  KindDef* kinds_[256] = {};  // the reader completes them (resolved names)
  const EnumDef* enums_[256] = {};
  std::vector<std::unique_ptr<KindDef>> ownedKinds_;
  std::vector<std::unique_ptr<EnumDef>> ownedEnums_;
  std::unordered_map<std::string, const KindDef*> kindNames_;
  std::unordered_map<std::string, const EnumDef*> enumNames_;
  std::unordered_set<std::string> elementNames_;  // named by some "ao" field
  std::vector<Entry> order_;
};

}  // namespace lumlog
