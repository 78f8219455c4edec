// lum-binlog: decode, validate, summarise and chart binary log files.
//
// Exit status: 0 on success, 1 on a bad file (one that cannot be read or
// decoded; for `check` also one cut short), 2 on bad usage.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {

// Runs `each` on every item, then `after` with the reader still alive.
// `wanted`, when set, names the kinds whose values `each` reads.
template <typename Each, typename After>
int Decode(const std::string& path, Each&& each, After&& after, bool strict = false,
           std::function<bool(const KindDef&)> wanted = nullptr) {
  Input in(path);
  if (!in.ok()) return 1;
  Reader reader(in.fd());
  if (wanted) reader.ReadValuesOf(std::move(wanted));
  DiagnosticPrinter diag(path);
  Item item;
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) diag.Print(*item.diagnostic);
    each(item);
  }
  after(reader);
  return Status(reader, strict);
}

template <typename Each>
int Decode(const std::string& path, Each&& each) {
  return Decode(path, each, [](const Reader&) {});
}

int Finish(Output& out, int status) {
  out.Flush();
  if (!out.ok() || fflush(stdout) != 0) {
    fprintf(stderr, "lum-binlog: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return status;
}

int RunDump(const std::string& path) {
  Output out(stdout);
  int s = Decode(path, [&](const Item& item) { DumpItem(out, item); });
  return Finish(out, s);
}

int RunJson(const std::string& path) {
  Output out(stdout);
  JsonWriter json;
  int s = Decode(path, [&](const Item& item) { json.Write(out, item); });
  return Finish(out, s);
}

int RunCsv(const std::string& path, const std::string& kind) {
  Output out(stdout);
  CsvWriter csv(kind);
  std::string kinds;
  int s = Decode(path, [&](const Item& item) {
    csv.Write(out, item);
    if (item.type == Item::kKindDef) kinds += (kinds.empty() ? "" : ", ") + Visible(item.kind->name);
  });
  s = Finish(out, s);
  if (s == 0 && !csv.found()) {
    fprintf(stderr, "lum-binlog: %s defines no kind \"%s\"; it defines: %s\n", path.c_str(),
            kind.c_str(), kinds.c_str());
    return 2;
  }
  return s;
}

int RunStats(const std::string& path) {
  Output out(stdout);
  Summary summary;
  int s = Decode(
      path, [&](const Item& item) { summary.Add(item); },
      [&](const Reader& r) {
        summary.Finish();
        summary.PrintText(out, r.schema());
      },
      false, Summary::ReadsValuesOf);
  return Finish(out, s);
}

int RunCheck(const std::string& path) {
  uint64_t records = 0;
  return Decode(
      path, [&](const Item& item) { records += item.type == Item::kRecord; },
      [&](const Reader& reader) {
        if (Status(reader, true) == 0) {
          printf("%s: valid, %llu records, %llu bytes, %llu warnings\n", path.c_str(),
                 static_cast<unsigned long long>(records),
                 static_cast<unsigned long long>(reader.position()),
                 static_cast<unsigned long long>(reader.warnings()));
        } else {
          printf("%s: %s at %s, after %llu whole records\n", path.c_str(),
                 reader.truncated() ? "cut short" : "invalid",
                 OffsetText(reader.problemOffset()).c_str(), static_cast<unsigned long long>(records));
        }
      },
      true, [](const KindDef&) { return false; });
}

int RunSchema(const std::string& path) {
  Output out(stdout);
  auto to = std::back_inserter(out.buf());
  int s = Decode(
      path,
      [&](const Item& item) {
        if (item.type == Item::kKindDef) {
          const KindDef& k = *item.kind;
          fmt::format_to(to, "kind {:#04x} \"{}\" at {}\n", k.id, Visible(k.name, '"'), OffsetText(item.offset));
          for (const FieldDef& f : k.fields) {
            static const char* kTypes[] = {"u32", "enum", "u64", "address", "text", "elements"};
            fmt::format_to(to, "  {:<10} \"{}\"\n", kTypes[int(f.type)], Visible(f.name, '"'));
          }
        } else if (item.type == Item::kEnumDef) {
          const EnumDef& e = *item.enumDef;
          fmt::format_to(to, "enum {:#04x} \"{}\" at {}, {} names\n", e.id, Visible(e.name, '"'),
                         OffsetText(item.offset), e.values.size());
          for (size_t i = 0; i < e.values.size(); ++i)
            fmt::format_to(to, "  {:>4} \"{}\"\n", i, Visible(e.values[i], '"'));
        }
        out.MaybeFlush();
      },
      [&](const Reader& reader) {
        const Schema& schema = reader.schema();
        if (schema.started())
          fmt::format_to(to, "markers: definition {:#04x}, enumeration {:#04x}, end {:#04x}\n",
                         schema.defMarker(), schema.enumMarker(), schema.endMarker());
      });
  return Finish(out, s);
}

uint64_t ParseSize(const std::string& text) {
  size_t used = 0;
  unsigned long long v = std::stoull(text, &used, 10);
  std::string unit = text.substr(used);
  uint64_t mul = 1;
  if (unit == "K" || unit == "k" || unit == "KiB") mul = 1ull << 10;
  else if (unit == "M" || unit == "MiB") mul = 1ull << 20;
  else if (unit == "G" || unit == "GiB") mul = 1ull << 30;
  else if (!unit.empty()) throw std::invalid_argument("unit");
  return uint64_t(v) * mul;
}

}  // namespace
}  // namespace lumlog

int main(int argc, char** argv) {
  using namespace lumlog;
  CLI::App app{"Decode, validate, summarise and chart binary log files. FILE may be - for standard input.",
               "lum-binlog"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help on every subcommand");
  std::string file, kind, outPath, sizeText = "64M";
  unsigned seed = 1;

  // The subcommands that read a log take it as FILE.
  auto reading = [&](const char* name, const char* about) {
    CLI::App* sub = app.add_subcommand(name, about);
    sub->add_option("FILE", file, "Binary log file")->required();
    return sub;
  };
  auto* dump = reading("dump", "One line per item: offset, kind, name=value fields");
  auto* json = reading("json", "JSON Lines: one object per definition and record");
  auto* csv = reading("csv", "A CSV table of one record (or element) kind");
  csv->add_option("--kind", kind, "Kind name as the file defines it, e.g. Flush")->required();
  auto* stats = reading("stats", "Counts, frames, histograms and errors");
  auto* check = reading("check", "Validate only; report the first error's offset");
  auto* schema = reading("schema", "The kinds, fields and enumerations the file defines");
  auto* report = reading("report", "A self-contained HTML page with charts");
  report->add_option("-o,--output", outPath, "HTML file to write")->required();
  auto* synth = app.add_subcommand("synth", "Write a synthetic log through LumBinLog");
  synth->add_option("-o,--output", outPath, "Log file to write")->required();
  synth->add_option("--size", sizeText, "Size to reach, e.g. 64M or 1G (default 64M)");
  synth->add_option("--seed", seed, "Seed of the synthetic frames (default 1)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  if (*dump) return RunDump(file);
  if (*json) return RunJson(file);
  if (*csv) return RunCsv(file, kind);
  if (*stats) return RunStats(file);
  if (*check) return RunCheck(file);
  if (*schema) return RunSchema(file);
  if (*report) return RunReport(file, outPath);
  if (*synth) {
    uint64_t size = 0;
    try {
      size = ParseSize(sizeText);
    } catch (const std::exception&) {
      fprintf(stderr, "lum-binlog: --size: not a size: %s (use e.g. 512K, 64M, 1G)\n", sizeText.c_str());
      return 2;
    }
    return RunSynth(outPath, size, seed);
  }
  return 2;
}
