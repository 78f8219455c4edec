// lum-binlog: decode, validate, summarise and chart binary log files.
//
// Exit status: 0 on success, 1 on a bad file (one that cannot be read or
// decoded; for `check` also one cut short), 2 on bad usage.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {

constexpr uint64_t kShownDiagnostics = 20;

// Opens the file (or standard input for "-") and reports why it cannot.
class Input {
 public:
  explicit Input(const std::string& path) : path_(path) {
    fd_ = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fprintf(stderr, "lum-binlog: cannot open %s: %s\n", path.c_str(), strerror(errno));
  }
  ~Input() {
    if (fd_ > 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_;
};

// Diagnostics go to standard error, so that standard output stays clean.
class DiagnosticPrinter {
 public:
  explicit DiagnosticPrinter(const std::string& path) : path_(path) {}
  ~DiagnosticPrinter() {
    if (shown_ < seen_)
      fprintf(stderr, "lum-binlog: %s: %llu more warnings not shown\n", path_.c_str(),
              static_cast<unsigned long long>(seen_ - shown_));
  }
  void Print(const Diagnostic& d) {
    ++seen_;
    if (d.level == Diagnostic::kWarning && shown_ >= kShownDiagnostics) return;
    ++shown_;
    fprintf(stderr, "lum-binlog: %s: %s at %s: %s\n", path_.c_str(),
            d.level == Diagnostic::kError ? "error" : "warning", OffsetText(d.offset).c_str(),
            d.message.c_str());
  }

 private:
  std::string path_;
  uint64_t seen_ = 0;
  uint64_t shown_ = 0;
};

// The status of a decoding command once the reader is done.
int Status(const Reader& reader, bool strict) {
  if (reader.failed() && !reader.truncated()) return 1;
  if (reader.truncated() && strict) return 1;
  return 0;
}

// Runs `each` on every item, then `after` with the reader still alive.
template <typename Fn, typename After>
int Decode(const std::string& path, Fn&& each, After&& after) {
  Input in(path);
  if (!in.ok()) return 1;
  Reader reader(in.fd());
  DiagnosticPrinter diag(path);
  Item item;
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) diag.Print(*item.diagnostic);
    each(item, reader);
  }
  after(reader);
  return Status(reader, false);
}

template <typename Fn>
int Decode(const std::string& path, Fn&& each) {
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
  int s = Decode(path, [&](const Item& item, const Reader&) { DumpItem(out, item); });
  return Finish(out, s);
}

int RunJson(const std::string& path) {
  Output out(stdout);
  JsonWriter json;
  int s = Decode(path, [&](const Item& item, const Reader&) { json.Write(out, item); });
  return Finish(out, s);
}

int RunCsv(const std::string& path, const std::string& kind) {
  Output out(stdout);
  CsvWriter csv(kind);
  std::string kinds;
  int s = Decode(path, [&](const Item& item, const Reader&) {
    csv.Write(out, item);
    if (item.type == Item::kKindDef) kinds += (kinds.empty() ? "" : ", ") + item.kind->name;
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
      path, [&](const Item& item, const Reader&) { summary.Add(item); },
      [&](const Reader& r) {
        summary.Finish();
        summary.PrintText(out, r.schema());
      });
  return Finish(out, s);
}

int RunCheck(const std::string& path) {
  Input in(path);
  if (!in.ok()) return 1;
  Reader reader(in.fd());
  DiagnosticPrinter diag(path);
  Item item;
  uint64_t records = 0;
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) diag.Print(*item.diagnostic);
    else if (item.type == Item::kRecord) ++records;
  }
  const int s = Status(reader, true);
  if (s == 0) {
    printf("%s: valid, %llu records, %llu bytes, %llu warnings\n", path.c_str(),
           static_cast<unsigned long long>(records),
           static_cast<unsigned long long>(reader.position()),
           static_cast<unsigned long long>(reader.warnings()));
  } else {
    printf("%s: %s at %s, after %llu whole records\n", path.c_str(),
           reader.truncated() ? "cut short" : "invalid",
           OffsetText(reader.problemOffset()).c_str(), static_cast<unsigned long long>(records));
  }
  return s;
}

int RunSchema(const std::string& path) {
  Input in(path);
  if (!in.ok()) return 1;
  Reader reader(in.fd());
  DiagnosticPrinter diag(path);
  Output out(stdout);
  Item item;
  auto to = std::back_inserter(out.buf());
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) {
      diag.Print(*item.diagnostic);
    } else if (item.type == Item::kKindDef) {
      const KindDef& k = *item.kind;
      fmt::format_to(to, "kind {:#04x} \"{}\" at {}\n", k.id, k.name, OffsetText(item.offset));
      for (const FieldDef& f : k.fields) {
        static const char* kTypes[] = {"u32", "enum", "u64", "address", "text", "elements"};
        fmt::format_to(to, "  {:<10} \"{}\"\n", kTypes[int(f.type)], f.name);
      }
    } else if (item.type == Item::kEnumDef) {
      const EnumDef& e = *item.enumDef;
      fmt::format_to(to, "enum {:#04x} \"{}\" at {}, {} names\n", e.id, e.name,
                     OffsetText(item.offset), e.values.size());
      for (size_t i = 0; i < e.values.size(); ++i) fmt::format_to(to, "  {:>4} \"{}\"\n", i, e.values[i]);
    }
    out.MaybeFlush();
  }
  if (reader.schema().started())
    fmt::format_to(to, "markers: definition {:#04x}, enumeration {:#04x}, end {:#04x}\n",
                   reader.schema().defMarker(), reader.schema().enumMarker(), reader.schema().endMarker());
  return Finish(out, Status(reader, false));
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

  auto* dump = app.add_subcommand("dump", "One line per item: offset, kind, name=value fields");
  dump->add_option("FILE", file, "Binary log file")->required();
  auto* json = app.add_subcommand("json", "JSON Lines: one object per definition and record");
  json->add_option("FILE", file, "Binary log file")->required();
  auto* csv = app.add_subcommand("csv", "A CSV table of one record (or element) kind");
  csv->add_option("--kind", kind, "Kind name as the file defines it, e.g. Flush")->required();
  csv->add_option("FILE", file, "Binary log file")->required();
  auto* stats = app.add_subcommand("stats", "Counts, frames, histograms and errors");
  stats->add_option("FILE", file, "Binary log file")->required();
  auto* check = app.add_subcommand("check", "Validate only; report the first error's offset");
  check->add_option("FILE", file, "Binary log file")->required();
  auto* schema = app.add_subcommand("schema", "The kinds, fields and enumerations the file defines");
  schema->add_option("FILE", file, "Binary log file")->required();
  auto* report = app.add_subcommand("report", "A self-contained HTML page with charts");
  report->add_option("-o,--output", outPath, "HTML file to write")->required();
  report->add_option("FILE", file, "Binary log file")->required();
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
