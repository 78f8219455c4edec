// A plain, slow reading of a binary log into the JSON Lines that
// `lum-binlog json` prints, written from the format's rules and the README's
// conventions of the outputs alone: it decodes the bytes itself and shares
// nothing with the tool's reader or writers, so that the tool's fast paths
// can be compared with it byte for byte (the differential test, the fuzz
// target).
//
// It stops where the tool must stop: at the first item that cannot be
// decoded, and before an item the file is cut inside. A file whose first
// item is not a whole, well-formed kind definition gives no lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lum_test {

struct ReferenceJson {
  std::string lines;   // one object per definition and record, each ending its line
  uint64_t items = 0;  // definitions and records decoded
  bool stopped = false;  // an item could not be decoded, or the file is cut inside one
  uint64_t stopOffset = 0;  // where that item starts
  std::string why;          // a short reason; "cut..." when the file is cut short
};

ReferenceJson ReferenceJsonOf(const uint8_t* data, size_t size);
inline ReferenceJson ReferenceJsonOf(const std::string& bytes) {
  return ReferenceJsonOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace lum_test
