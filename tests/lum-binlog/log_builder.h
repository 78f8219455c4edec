// Builds binary log bytes by hand, from the format's rules alone: markers
// D, D + 1, D + 2, ids handed out from D + 3 skipping 0, definitions,
// little-endian values, texts with their NUL. Independent of the writer and
// of the reader, so that a fault in either shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lum-binlog/golden_enums.h"

namespace lum_test {

class LogBuilder {
 public:
  explicit LogBuilder(uint8_t defMarker) : d_(defMarker), next_(uint8_t(defMarker + 3)) {
    if (next_ == 0) next_ = 1;
  }

  uint8_t def() const { return d_; }
  uint8_t end() const { return uint8_t(d_ + 2); }
  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  // A kind definition; returns the id it hands out.
  uint8_t Kind(const std::string& name, const std::vector<std::string>& fields) {
    const uint8_t id = TakeId();
    Byte(d_).Byte(id).Text(name);
    for (const std::string& f : fields) Text(f);
    return Byte(0), id;
  }
  uint8_t Enum(const std::string& name, const std::vector<std::string>& values) {
    const uint8_t id = TakeId();
    Byte(uint8_t(d_ + 1)).Byte(id).Text(name);
    for (const std::string& v : values) Text(v);
    return Byte(0), id;
  }
  // The preamble every log starts with: the Version kind and record (1, 3)
  // and the eight enumerations. Returns the Version id.
  uint8_t Preamble() {
    const uint8_t version = Kind("Version", {"iMajor Version", "iMinor Version"});
    Byte(version).U32(1).U32(3).End();
    for (const GoldenEnum& e : GoldenEnums()) Enum(e.name, e.values);
    return version;
  }

  LogBuilder& Byte(uint8_t b) { return bytes_.push_back(char(b)), *this; }
  LogBuilder& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    return *this;
  }
  LogBuilder& U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(uint8_t(v >> (8 * i)));
    return *this;
  }
  LogBuilder& Text(const std::string& s) {
    bytes_ += s;
    return Byte(0);
  }
  LogBuilder& End() { return Byte(end()); }
  // Marks the current size, e.g. to know where an item ends.
  size_t Mark() const { return bytes_.size(); }

 private:
  uint8_t TakeId() {
    const uint8_t id = next_;
    next_ = uint8_t(id + 1);
    if (next_ == 0) next_ = 1;
    return id;
  }
  uint8_t d_;
  uint8_t next_;
  std::string bytes_;
};

}  // namespace lum_test
