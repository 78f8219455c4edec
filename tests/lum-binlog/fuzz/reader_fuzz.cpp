// libFuzzer target: any bytes through the reader and every output built on
// it. The reader must never crash, hang or read outside its input; read
// through the streaming window in pieces of random size it must give what
// it gives from memory; its JSON must equal, byte for byte, the reference
// writer's (tests/lum-binlog/reference_json.h); every JSON line must be
// strict JSON (valid UTF-8 included, no key twice in an object) and every
// CSV table must keep one width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/lum-binlog/reference_json.h"
#include "tools/lum-binlog/csv_writer.h"
#include "tools/lum-binlog/dump.h"
#include "tools/lum-binlog/json_writer.h"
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
  std::string json, dump;
  std::vector<std::string> csv;  // one table per kind asked for
  bool failed = false, truncated = false;
  uint64_t problem = 0;
};

Outputs Decode(lumlog::Reader& reader, const std::vector<std::string>& csvKinds, bool summarise) {
  Outputs o;
  lumlog::Output json(nullptr), dump(nullptr);
  std::vector<std::unique_ptr<lumlog::Output>> csv;
  std::vector<lumlog::CsvWriter> cw;
  for (const std::string& kind : csvKinds) {
    csv.push_back(std::make_unique<lumlog::Output>(nullptr));
    cw.emplace_back(kind);
  }
  lumlog::JsonWriter jw;
  lumlog::Summary summary;
  lumlog::Item item;
  while (reader.Next(&item)) {
    lumlog::DumpItem(dump, item);
    jw.Write(json, item);
    for (size_t i = 0; i < cw.size(); ++i) cw[i].Write(*csv[i], item);
    if (summarise) summary.Add(item);
  }
  if (summarise) {
    summary.Finish();
    summary.PrintText(dump, reader.schema());
  }
  o.json.assign(json.buf().data(), json.buf().size());
  for (const auto& c : csv) o.csv.emplace_back(c->buf().data(), c->buf().size());
  o.dump.assign(dump.buf().data(), dump.buf().size());
  o.failed = reader.failed();
  o.truncated = reader.truncated();
  o.problem = reader.problemOffset();
  return o;
}

// The summary alone, and how decoding ended.
std::string SummaryOf(lumlog::Reader& reader, bool counting = false) {
  lumlog::Summary summary;
  if (counting) summary.CountWith(reader);
  lumlog::Item item;
  while (reader.Next(&item)) summary.Add(item);
  summary.Finish();
  lumlog::Output out(nullptr);
  summary.PrintText(out, reader.schema());
  return std::string(out.buf().data(), out.buf().size()) + std::to_string(reader.failed()) +
         std::to_string(reader.truncated()) + std::to_string(reader.problemOffset());
}

// Strict JSON with no key twice in one object.
struct UniqueKeys : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::set<std::string>> open;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& k) override { return open.back().insert(k).second; }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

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
  // The CSV tables: of kinds defined more than once or taken as elements
  // (where the columns change), and of the last kind defined.
  std::vector<std::string> csvKinds;
  {
    lumlog::Reader scan(data, size);
    lumlog::Item item;
    std::set<std::string> defined, elements;
    std::string last = "Bucket";
    while (scan.Next(&item)) {
      if (item.type != lumlog::Item::kKindDef) continue;
      const lumlog::KindDef& k = *item.kind;
      if (!defined.insert(k.name).second && csvKinds.size() < 3) csvKinds.push_back(k.name);
      for (const lumlog::FieldDef& f : k.fields)
        if (f.type == lumlog::FieldType::kArray && defined.count(f.display) && elements.insert(f.display).second &&
            csvKinds.size() < 3)
          csvKinds.push_back(f.display);
      last = k.name;
    }
    csvKinds.push_back(last);
  }
  lumlog::Reader fromMemory(data, size);
  const Outputs memory = Decode(fromMemory, csvKinds, true);
  Pieces pieces(data, size);
  lumlog::Reader streamed(&pieces);
  const Outputs stream = Decode(streamed, csvKinds, false);
  if (memory.json != stream.json || memory.csv != stream.csv || memory.failed != stream.failed ||
      memory.truncated != stream.truncated || memory.problem != stream.problem)
    abort();

  // The JSON is the reference's, also as `json` reads (only the values its
  // writer does not take from the record's bytes).
  const std::string reference = lum_test::ReferenceJsonOf(data, size).lines;
  if (memory.json != reference) abort();
  lumlog::Reader asJson(data, size);
  asJson.ReadValuesOf(lumlog::JsonWriter::ReadsValuesOf);
  if (Decode(asJson, {}, false).json != reference) abort();

  // Decoding only what the summary reads (stats, report) tells the same.
  // (Both in the same pieces: a message may show the bytes of the window.)
  Pieces wholePieces(data, size), somePieces(data, size);
  lumlog::Reader whole(&wholePieces);
  lumlog::Reader some(&somePieces);
  some.ReadValuesOf(lumlog::Summary::ReadsValuesOf);
  const std::string wholeSummary = SummaryOf(whole);
  if (wholeSummary != SummaryOf(some)) abort();
  // So does one that lets the reader count what it does not read (stats).
  Pieces countedPieces(data, size);
  lumlog::Reader counted(&countedPieces);
  counted.ReadValuesOf(lumlog::Summary::ReadsValuesOf);
  if (wholeSummary != SummaryOf(counted, true)) abort();

  std::string_view lines(memory.json);
  while (!lines.empty()) {
    const size_t nl = lines.find('\n');
    if (nl == std::string_view::npos) abort();  // every object ends its line
    UniqueKeys keys;
    if (!nlohmann::json::sax_parse(lines.substr(0, nl), &keys)) abort();
    lines.remove_prefix(nl + 1);
  }
  for (const std::string& csv : memory.csv) CheckCsv(csv);
  return 0;
}
