// Decodes a whole log into plain strings, so that tests compare what the
// reader found with what a byte builder wrote.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lum_test {

// "Kind(name=value, ...)": numbers in decimal (enumeration values too),
// addresses in hex, texts quoted, elements as "[Kind(...)@group, ...]".
inline std::string Canon(const lumlog::Record& rec) {
  using lumlog::FieldType;
  // Fields follow in the order of the kind's definition; a kind without fields gives "Name()".
  std::string s = rec.kind->name + "(";
  for (size_t i = 0; i < rec.kind->fields.size(); ++i) {
    const lumlog::FieldDef& f = rec.kind->fields[i];
    if (i) s += ", ";
    s += f.display + "=";
    // Values run parallel to the kind's fields, so one index serves both.
    const lumlog::Value& v = rec.values[i];
    switch (f.type) {
      case FieldType::kU32:
      case FieldType::kU64:
      // An enumeration stays a number here, so the text does not depend on the value names the log
      // defines.
      case FieldType::kEnum: s += std::to_string(v.num); break;
      case FieldType::kPtr: s += fmt::format("{:#x}", v.num); break;
      case FieldType::kText: s += "\"" + std::string(v.text) + "\""; break;
      case FieldType::kArray: {
        const lumlog::Array& a = rec.array(i);
        s += "[";
        for (uint32_t k = 0; k < a.count; ++k) {
          if (k) s += ", ";
          // Elements are records themselves, so the same function writes them, arrays inside them
          // included.
          s += Canon(a[k]);
          if (a.groups) s += "@" + std::to_string(a[k].group);
        }
        s += "]";
        // The group count closes a grouped array: two elements in groups 0 and 1 of 2 give
        // "[K(x=1)@0, K(x=2)@1]/2". With a count of 0 both the "@" and the "/" parts are left out.
        if (a.groups) s += "/" + std::to_string(a.groups);
        break;
      }
    }
  }
  return s + ")";
}

struct Decoded {
  std::vector<std::string> records;
  std::vector<uint64_t> recordEnds;  // offset after each record
  std::vector<std::string> definitions;  // "kind 0x43 Version", "enum 0x44 Flush Reason"
  std::vector<lumlog::Diagnostic> diagnostics;
  bool failed = false;
  bool truncated = false;
  uint64_t problemOffset = 0;

  // One line per diagnostic, with its level as a number; empty when there were none.
  std::string Errors() const {
    std::string s;
    for (const auto& d : diagnostics) s += fmt::format("{}@{}: {}\n", int(d.level), d.offset, d.message);
    return s;
  }
};

// Reads until Next returns false. Each record becomes text before the following call, so the
// result does not depend on how long the reader keeps it. A caller can set up the reader first.
inline Decoded DecodeReader(lumlog::Reader& reader) {
  Decoded out;
  lumlog::Item item;
  while (reader.Next(&item)) {
    switch (item.type) {
      case lumlog::Item::kRecord:
        out.records.push_back(Canon(*item.record));
        // A record at offset 10 with size 6 ends at 16.
        out.recordEnds.push_back(item.offset + item.size);
        break;
      case lumlog::Item::kKindDef:
        // The width of 4 counts the "0x", so id 5 prints as 0x05.
        out.definitions.push_back(fmt::format("kind {:#04x} {}", item.kind->id, item.kind->name));
        break;
      case lumlog::Item::kEnumDef:
        out.definitions.push_back(fmt::format("enum {:#04x} {}", item.enumDef->id, item.enumDef->name));
        break;
      case lumlog::Item::kDiagnostic:
        out.diagnostics.push_back(*item.diagnostic);
        break;
    }
  }
  out.failed = reader.failed();
  out.truncated = reader.truncated();
  out.problemOffset = reader.problemOffset();
  return out;
}

inline Decoded DecodeBytes(const std::string& bytes) {
  lumlog::Reader reader(bytes.data(), bytes.size());
  return DecodeReader(reader);
}

}  // namespace lum_test
