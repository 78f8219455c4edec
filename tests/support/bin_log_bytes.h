// Expected bytes of a binary log, built by hand from the format's rules:
// markers from D, ids in order of first use (skipping 0), definitions from
// the golden schema, little-endian numbers, texts with their NUL. Shared by
// the writer's tests and the reader's tests as their source of golden files;
// it knows nothing of the library's encoder or schema table.
//
//   BinLogBytes b(0x40);
//   b.Preamble();
//   b.Begin("Flush").U32(1).End();   // defines "Flush" on first use
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bin_log_golden.h"

namespace lum_test {

class BinLogBytes {
 public:
  explicit BinLogBytes(uint8_t definitionMarker)
      : d_(definitionMarker), nextId_(static_cast<uint8_t>(definitionMarker + 3)) {
    if (nextId_ == 0) nextId_ = 1;
  }

  uint8_t DefMarker() const { return d_; }
  uint8_t EnumMarker() const { return static_cast<uint8_t>(d_ + 1); }
  uint8_t EndMarker() const { return static_cast<uint8_t>(d_ + 2); }

  BinLogBytes& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  BinLogBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  BinLogBytes& U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  BinLogBytes& Ptr(const void* p) { return U64(reinterpret_cast<uintptr_t>(p)); }
  // The text and one NUL.
  BinLogBytes& Str(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  BinLogBytes& Raw(const std::vector<uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }

  // The kind's id, writing its definition first if it has none yet.
  uint8_t Define(const std::string& kind) {
    auto it = ids_.find(kind);
    if (it != ids_.end()) return it->second;
    const GoldenKind& golden = GoldenKindNamed(kind);
    const uint8_t id = TakeId();
    ids_[kind] = id;
    U8(d_).U8(id).Str(kind);
    for (const std::string& field : golden.fields) Str(field);
    return U8(0), id;
  }
  uint8_t DefineEnum(const std::string& name, const std::vector<std::string>& values) {
    const uint8_t id = TakeId();
    ids_[name] = id;
    U8(EnumMarker()).U8(id).Str(name);
    for (const std::string& value : values) Str(value);
    return U8(0), id;
  }
  // A kind or enumeration the golden schema does not have, with an id of the
  // caller's choosing (above those the builder hands out), for files only a
  // reader's tests need.
  uint8_t CustomKind(uint8_t id, const std::string& name, const std::vector<std::string>& fields) {
    U8(d_).U8(id).Str(name);
    for (const std::string& f : fields) Str(f);
    return U8(0), id;
  }
  uint8_t CustomEnum(uint8_t id, const std::string& name, const std::vector<std::string>& values) {
    U8(EnumMarker()).U8(id).Str(name);
    for (const std::string& v : values) Str(v);
    return U8(0), id;
  }
  // Starts a record or element of `kind`: its definition if new, its id.
  BinLogBytes& Begin(const std::string& kind) { return U8(Define(kind)); }
  BinLogBytes& End() { return U8(EndMarker()); }
  // The id already given to a kind or enumeration (0 when none).
  uint8_t IdOf(const std::string& name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? 0 : it->second;
  }

  // What every file starts with: the Version definition and record (1.3),
  // then the eight enumerations in order.
  BinLogBytes& Preamble() {
    Begin("Version").U32(1).U32(3).End();
    for (const GoldenEnum& e : GoldenEnums()) DefineEnum(e.name, e.values);
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  uint8_t TakeId() {
    const uint8_t id = nextId_;
    nextId_ = static_cast<uint8_t>(id == 255 ? 1 : id + 1);
    return id;
  }

  uint8_t d_;
  uint8_t nextId_;
  std::map<std::string, uint8_t> ids_;
  std::vector<uint8_t> bytes_;
};

}  // namespace lum_test
