// The consumers of the subcommands that write a log's items or summary to
// standard output (pipeline.h).
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lum-binlog/csv_writer.h"
#include "tools/lum-binlog/dump.h"
#include "tools/lum-binlog/json_writer.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {

// Sends the output on; exit status 1 when it could not be written.
inline int Finish(Output& out, int status) {
  // Two buffers lie between a consumer and the descriptor: the Output's own and stdio's. Both are
  // emptied before the verdict, because a full disk may show only at the last write. A failure
  // replaces `status`, whatever it was.
  out.Flush();
  if (!out.ok() || fflush(stdout) != 0) {
    fprintf(stderr, "lum-binlog: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return status;
}

struct DumpLines : Consumer {
  Output& out;
  explicit DumpLines(Output& o) : out(o) {}
  void Take(const Item& item) { DumpItem(out, item); }
};

struct JsonLines : Consumer {
  Output& out;
  JsonWriter json;
  explicit JsonLines(Output& o) : out(o) {}
  // The writer's own predicate picks the kinds whose values get decoded, so whatever json.Write
  // prints of a record has to be covered by it.
  void Prepare(Reader& reader) { reader.ReadValuesOf(JsonWriter::ReadsValuesOf); }
  void Take(const Item& item) { json.Write(out, item); }
};

struct CsvTable : Consumer {
  Output& out;
  CsvWriter csv;
  std::string kinds;  // the kinds defined, for the error when none matches
  CsvTable(Output& o, const std::string& kind) : out(o), csv(kind) {}
  void Take(const Item& item) {
    csv.Write(out, item);
    // Joins the names as "A, B": the separator goes before each name but the first. A kind defined
    // twice is listed twice.
    if (item.type == Item::kKindDef) kinds += (kinds.empty() ? "" : ", ") + Visible(item.kind->name);
  }
};

// A log's summary, with only what it reads decoded.
struct SummaryOf : Consumer {
  Summary summary;
  void Prepare(Reader& reader) {
    reader.ReadValuesOf(Summary::ReadsValuesOf);
    summary.CountWith(reader);
  }
  void Take(const Item& item) { summary.Add(item); }
  void End(const Reader&) { summary.Finish(); }
};

struct SummaryText : SummaryOf {
  Output& out;
  explicit SummaryText(Output& o) : out(o) {}
  // The base's End has to run first: it finishes the summary that PrintText reads, and this End
  // takes its place.
  void End(const Reader& reader) {
    SummaryOf::End(reader);
    summary.PrintText(out, reader.schema());
  }
};

// check's line about a log, to standard output or to `out`.
struct CheckLine : Consumer {
  // Held by reference, so the caller's string must outlive the consumer.
  const std::string& path;
  Output* out;
  uint64_t records = 0;
  explicit CheckLine(const std::string& p, Output* o = nullptr) : path(p), out(o) {}
  void Prepare(Reader& reader) {
    // Nothing is read but the count: most records are only stepped over.
    reader.ReadValuesOf([](const KindDef&) { return false; });
    reader.CountOnly([](const KindDef&) { return true; });
  }
  void Take(const Item& item) { records += item.type == Item::kRecord; }
  void End(const Reader& reader) {
    // The total is the records that came through Take plus those the reader only counted, so a
    // record is not lost whichever way it went.
    records += reader.countedRecords();
    const std::string line =
        Status(reader, true) == 0
            ? fmt::format("{}: valid, {} records, {} bytes, {} warnings\n", path, records, reader.position(),
                          reader.warnings())
            : fmt::format("{}: {} at {}, after {} whole records\n", path, reader.truncated() ? "cut short" : "invalid",
                          OffsetText(reader.problemOffset()), records);
    if (out) out->Append(line);
    else fputs(line.c_str(), stdout);
  }
};

struct SchemaText : Consumer {
  Output& out;
  explicit SchemaText(Output& o) : out(o) {}
  void Take(const Item& item) {
    auto to = std::back_inserter(out.buf());
    if (item.type == Item::kKindDef) {
      const KindDef& k = *item.kind;
      fmt::format_to(to, "kind {:#04x} \"{}\" at {}\n", k.id, Visible(k.name, '"'), OffsetText(item.offset));
      for (const FieldDef& f : k.fields) {
        // Indexed by the number of the FieldType, so the names must stay in that enumeration's
        // order and a new type needs an entry here.
        static const char* kTypes[] = {"u32", "enum", "u64", "address", "text", "elements"};
        fmt::format_to(to, "  {:<10} \"{}\"\n", kTypes[int(f.type)], Visible(f.name, '"'));
      }
    } else if (item.type == Item::kEnumDef) {
      const EnumDef& e = *item.enumDef;
      fmt::format_to(to, "enum {:#04x} \"{}\" at {}, {} names\n", e.id, Visible(e.name, '"'), OffsetText(item.offset),
                     e.values.size());
      // A name's position in the list is its number, counted from 0.
      for (size_t i = 0; i < e.values.size(); ++i)
        fmt::format_to(to, "  {:>4} \"{}\"\n", i, Visible(e.values[i], '"'));
    }
    out.MaybeFlush();
  }
  void End(const Reader& reader) {
    const Schema& schema = reader.schema();
    // The markers exist only once the schema has started. They come last, after the definitions
    // that Take wrote.
    if (schema.started())
      fmt::format_to(std::back_inserter(out.buf()), "markers: definition {:#04x}, enumeration {:#04x}, end {:#04x}\n",
                     schema.defMarker(), schema.enumMarker(), schema.endMarker());
  }
};

}  // namespace lumlog
