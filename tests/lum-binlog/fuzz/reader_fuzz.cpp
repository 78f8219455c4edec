// libFuzzer target: any bytes through the reader and every output built on
// it. The reader must never crash, hang or read outside its input.
#include <cstddef>
#include <cstdint>

#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumlog::Reader reader(data, size);
  lumlog::Output out(nullptr);
  lumlog::JsonWriter json;
  lumlog::CsvWriter csv("Bucket");
  lumlog::Summary summary;
  lumlog::Item item;
  while (reader.Next(&item)) {
    lumlog::DumpItem(out, item);
    json.Write(out, item);
    csv.Write(out, item);
    summary.Add(item);
    out.buf().clear();
  }
  summary.Finish();
  summary.PrintText(out, reader.schema());
  return 0;
}
