// libFuzzer target: any bytes through the reader and every output built on
// it. The reader must never crash, hang or read outside its input; read
// through the streaming window in pieces of random size it must give what
// it gives from memory; every JSON line must be strict JSON (valid UTF-8
// included) and every CSV table must keep one width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/summary.h"

namespace {

// The input again, in pieces whose sizes come from a generator seeded by
// the input itself.
class Pieces : public lumlog::ByteSource {
 public:
  Pieces(const uint8_t* data, size_t size) : data_(data), size_(size), state_(uint32_t(size) * 2654435761u + 1) {
    for (size_t i = 0; i < size && i < 16; ++i) state_ = state_ * 31 + data[i];
  }
  ssize_t Read(uint8_t* buf, size_t n) override {
    state_ = state_ * 1103515245u + 12345u;
    const size_t piece = (state_ >> 16) % 5 == 0 ? 1 + (state_ >> 8) % 4096 : 1 + (state_ >> 16) % 17;
    const size_t len = std::min({n, piece, size_ - at_});
    memcpy(buf, data_ + at_, len);
    at_ += len;
    return ssize_t(len);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint32_t state_;
};

struct Outputs {
  std::string json, csv, dump;
  bool failed = false, truncated = false;
  uint64_t problem = 0;
};

Outputs Decode(lumlog::Reader& reader, const std::string& csvKind, bool summarise) {
  Outputs o;
  lumlog::Output json(nullptr), csv(nullptr), dump(nullptr);
  lumlog::JsonWriter jw;
  lumlog::CsvWriter cw(csvKind);
  lumlog::Summary summary;
  lumlog::Item item;
  while (reader.Next(&item)) {
    lumlog::DumpItem(dump, item);
    jw.Write(json, item);
    cw.Write(csv, item);
    if (summarise) summary.Add(item);
  }
  if (summarise) {
    summary.Finish();
    summary.PrintText(dump, reader.schema());
  }
  o.json.assign(json.buf().data(), json.buf().size());
  o.csv.assign(csv.buf().data(), csv.buf().size());
  o.dump.assign(dump.buf().data(), dump.buf().size());
  o.failed = reader.failed();
  o.truncated = reader.truncated();
  o.problem = reader.problemOffset();
  return o;
}

// Every table (tables end at an empty line) has the width of its header.
void CheckCsv(const std::string& text) {
  size_t width = 0, cells = 1;
  bool quoted = false, lineEmpty = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') quoted = false;  // "" reads as two quotes: same cells
      continue;
    }
    if (c == '"') quoted = true, lineEmpty = false;
    else if (c == ',') ++cells, lineEmpty = false;
    else if (c == '\n') {
      if (lineEmpty) width = 0;  // a new table
      else if (width == 0) width = cells;
      else if (cells != width) abort();
      cells = 1;
      lineEmpty = true;
    } else {
      lineEmpty = false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The kind the CSV table is of: the last one the file defines.
  std::string csvKind = "Bucket";
  {
    lumlog::Reader scan(data, size);
    lumlog::Item item;
    while (scan.Next(&item))
      if (item.type == lumlog::Item::kKindDef) csvKind = item.kind->name;
  }
  lumlog::Reader fromMemory(data, size);
  const Outputs memory = Decode(fromMemory, csvKind, true);
  Pieces pieces(data, size);
  lumlog::Reader streamed(&pieces);
  const Outputs stream = Decode(streamed, csvKind, false);
  if (memory.json != stream.json || memory.csv != stream.csv || memory.failed != stream.failed ||
      memory.truncated != stream.truncated || memory.problem != stream.problem)
    abort();

  std::string_view lines(memory.json);
  while (!lines.empty()) {
    const size_t nl = lines.find('\n');
    if (nl == std::string_view::npos) abort();  // every object ends its line
    if (!nlohmann::json::accept(lines.substr(0, nl))) abort();
    lines.remove_prefix(nl + 1);
  }
  CheckCsv(memory.csv);
  return 0;
}
