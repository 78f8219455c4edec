// lum-binlog: decode, validate, summarise and chart binary log files.
//
// Exit status: 0 on success, 1 on a bad file (one that cannot be read or
// decoded; for `check` also one cut short), 2 on bad usage.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/lum-binlog/follow.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {

// --follow and --idle of dump, json and stats.
struct Follow {
  bool on = false;
  double idleSeconds = 0;
};

// Runs `each` on every item, then `after` with the reader still alive. When
// following, the output is flushed at each wait and a stop request ends the
// loop early, with `after` still run. `setup`, when set, tells the reader
// what `each` reads (Reader::ReadValuesOf, Reader::CountOnly).
template <typename Each, typename After>
int Decode(const std::string& path, Each&& each, After&& after, bool strict = false,
           const Follow& follow = {}, Output* out = nullptr,
           const std::function<void(Reader&)>& setup = nullptr) {
  Input in(path);
  if (!in.ok()) return 1;
  Follower follower(in.fd(), follow.idleSeconds);
  if (path != "-") follower.path = path;
  follower.beforeWait = [out] {
    if (out) out->Flush();
    fflush(stdout);
  };
  std::unique_ptr<FollowingReader> following;
  std::unique_ptr<Reader> plain;
  if (follow.on) {
    CatchStopSignals();
    following = std::make_unique<FollowingReader>(in.fd(), &follower);
  } else {
    plain = std::make_unique<Reader>(in.fd());
  }
  Reader& reader = following ? following->reader() : *plain;
  if (setup) setup(reader);
  DiagnosticPrinter diag(path);
  Item item;
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) diag.Print(*item.diagnostic);
    each(item);
    if (follow.on && StopRequested()) break;
  }
  if (!follow.on && in.ReportShrunk()) return 1;
  after(reader);
  if (!follower.changed().empty()) {
    fprintf(stderr, "lum-binlog: %s: %s\n", path.c_str(), follower.changed().c_str());
    return 1;
  }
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

int RunDump(const std::string& path, const Follow& follow) {
  Output out(stdout);
  int s = Decode(
      path, [&](const Item& item) { DumpItem(out, item); }, [](const Reader&) {}, false, follow, &out);
  return Finish(out, s);
}

int RunJson(const std::string& path, const Follow& follow) {
  Output out(stdout);
  JsonWriter json;
  int s = Decode(
      path, [&](const Item& item) { json.Write(out, item); }, [](const Reader&) {}, false, follow, &out,
      [](Reader& reader) { reader.ReadValuesOf(JsonWriter::ReadsValuesOf); });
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

int RunStats(const std::string& path, const Follow& follow) {
  Output out(stdout);
  Summary summary;
  int s = Decode(
      path, [&](const Item& item) { summary.Add(item); },
      [&](const Reader& r) {
        summary.Finish();
        summary.PrintText(out, r.schema());
      },
      false, follow, nullptr, [&](Reader& reader) {
        reader.ReadValuesOf(Summary::ReadsValuesOf);
        summary.CountWith(reader);
      });
  return Finish(out, s);
}

int RunCheck(const std::string& path) {
  uint64_t records = 0;
  return Decode(
      path, [&](const Item& item) { records += item.type == Item::kRecord; },
      [&](const Reader& reader) {
        records += reader.countedRecords();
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
      true, {}, nullptr, [](Reader& reader) {
        // Nothing is read but the count: most records are only stepped over.
        reader.ReadValuesOf([](const KindDef&) { return false; });
        reader.CountOnly([](const KindDef&) { return true; });
      });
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
  InstallMappingGuard("lum-binlog");
  CLI::App app{"Decode, validate, summarise, compare, watch and chart binary log files. FILE may be - for "
               "standard input.",
               "lum-binlog"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help on every subcommand");
  app.footer("Exit status: 0 success, 1 a file that cannot be read or decoded (also one cut while it is read),\n"
             "2 bad usage (also an output that is one of the inputs)\n"
             "(diff: 0 the logs agree, 1 they differ, 2 trouble). Each subcommand has --help.\n\n"
             "Example:\n  lum-binlog stats log.bin");
  std::string file, kind, outPath, sizeText = "64M";
  std::vector<std::string> files;
  unsigned seed = 1, fps = 0;
  uint64_t frames = 0;
  Follow follow;
  bool diffJson = false;

  const char* kReadExit =
      "Exit status: 0 the file was read (also a file cut short: read as far as it goes, with a\n"
      "warning), 1 it cannot be opened or decoded, 2 bad usage.";
  // The subcommands that read a log take it as FILE.
  auto reading = [&](const char* name, const char* about, std::string example) {
    CLI::App* sub = app.add_subcommand(name, about);
    sub->add_option("FILE", file, "Binary log file")->required();
    sub->footer(std::string(kReadExit) + "\n\nExample:\n  " + example);
    return sub;
  };
  auto following = [&](CLI::App* sub) {
    sub->add_flag("-f,--follow", follow.on,
                  "Keep reading as the file grows, like tail -f; stop at Ctrl-C (SIGINT) or SIGTERM. A "
                  "file truncated or replaced meanwhile ends the follow with an error (exit 1)");
    sub->add_option("--idle", follow.idleSeconds,
                    "With --follow: also stop after SECONDS without growth (of a file or a pipe)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              char* end = nullptr;
              const double v = strtod(text.c_str(), &end);
              if (text.empty() || *end || !std::isfinite(v) || v <= 0)
                return "not a finite number of seconds above 0: " + text;
              return "";
            },
            "SECONDS"));
  };
  auto* dump = reading("dump", "One line per item: offset, kind, name=value fields",
                       "lum-binlog dump --follow log.bin");
  following(dump);
  auto* json = reading("json", "JSON Lines: one object per definition and record",
                       "lum-binlog json log.bin | jq -c 'select(.kind == \"Flush\")'");
  following(json);
  auto* csv = reading("csv", "A CSV table of one record (or element) kind",
                      "lum-binlog csv --kind DrawElements log.bin > draws.csv");
  csv->footer("Exit status: 0 the table was written, 1 the file cannot be opened or decoded, 2 bad usage\n"
              "or a kind the file does not define.\n\nExample:\n  lum-binlog csv --kind DrawElements "
              "log.bin > draws.csv");
  csv->add_option("--kind", kind, "Kind name as the file defines it, e.g. Flush")->required();
  auto* stats = reading("stats", "Counts, frames, histograms and errors",
                        "lum-binlog stats --follow --idle 5 log.bin   # totals once the log stops growing");
  following(stats);
  auto* check = reading("check", "Validate only; report the first error's offset", "lum-binlog check log.bin");
  check->footer("Exit status: 0 a whole valid log, 1 one that cannot be opened, is invalid or is cut short,\n"
                "2 bad usage.\n\nExample:\n  lum-binlog check log.bin && echo valid");
  auto* schema = reading("schema", "The kinds, fields and enumerations the file defines",
                         "lum-binlog schema log.bin");
  auto* top = reading("top", "A live view of a log being written, refreshed every second (q quits)",
                      "lum-binlog top /data/misc/gpu/lum_bin_log_1234_5678.bin");
  top->footer("Keys: q or Ctrl-C quits. Needs a terminal.\n"
              "Exit status: 0 after q or Ctrl-C, 1 the file cannot be opened, 2 bad usage or no terminal.\n\n"
              "Example:\n  lum-binlog top /data/misc/gpu/lum_bin_log_1234_5678.bin");
  auto* diff = app.add_subcommand("diff", "Compare two logs: kinds, frames, reasons, modes, KHR messages");
  diff->add_option("A", file, "The first log (the baseline); - for standard input")->required();
  diff->add_option("B", outPath, "The second log; - for standard input, when A is not")->required();
  diff->add_flag("--json", diffJson, "One JSON object instead of text");
  diff->footer("Exit status: 0 the logs agree, 1 they differ, 2 bad usage or a file that cannot be opened\n"
               "or decoded.\n\nExample:\n  lum-binlog diff before.bin after.bin");
  auto* report = app.add_subcommand("report", "A self-contained HTML page with charts; of two logs, both in each chart");
  report->add_option("FILE", files, "Binary log file, and a second one to compare with")
      ->required()
      ->expected(1, 2);
  report->add_option("-o,--output", outPath,
                     "HTML file to write: never one of the logs (exit 2), written whole or not at all")
      ->required();
  report->footer(std::string(kReadExit) + " 1 also when the page cannot be written.\n\n"
                 "Example:\n  lum-binlog report -o report.html before.bin after.bin");
  auto* synth = app.add_subcommand("synth", "Write a synthetic log through LumBinLog");
  synth->add_option("-o,--output", outPath, "Log file to write")->required();
  synth->add_option("--size", sizeText, "Size to reach, e.g. 64M or 1G (default 64M)");
  synth->add_option("--seed", seed, "Seed of the synthetic frames (default 1)");
  synth->add_option("--fps", fps,
                    "Write live: N frames a second, the file growing in place (for top and --follow)")
      ->check(CLI::Range(1u, 1000u));
  synth->add_option("--frames", frames, "Stop after N frames (instead of at --size)")->check(CLI::PositiveNumber);
  synth->footer("Exit status: 0 written, 1 it cannot be written, 2 bad usage.\n\n"
                "Examples:\n  lum-binlog synth -o demo.bin --size 1G\n"
                "  lum-binlog synth -o live.bin --fps 30 --frames 900 & lum-binlog top live.bin");

  app.footer(app.get_footer() + "\n");
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) sub->footer(sub->get_footer() + "\n");

  // CLI11 would call an unknown word "a subcommand is required"; name it.
  if (argc > 1 && argv[1][0] != '-') {
    std::string names;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
      known = known || sub->get_name() == argv[1];
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      fprintf(stderr, "lum-binlog: unknown subcommand \"%s\"; the subcommands are: %s (see lum-binlog --help)\n",
              argv[1], names.c_str());
      return 2;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  if (*dump) return RunDump(file, follow);
  if (*json) return RunJson(file, follow);
  if (*csv) return RunCsv(file, kind);
  if (*stats) return RunStats(file, follow);
  if (*check) return RunCheck(file);
  if (*schema) return RunSchema(file);
  if (*top) return RunTop(file);
  if (*diff) {
    if (file == "-" && outPath == "-") {
      fprintf(stderr, "lum-binlog: diff: standard input (-) can be only one of the two logs\n");
      return 2;
    }
    return RunDiff(file, outPath, diffJson);
  }
  if (*report) return RunReport(files, outPath);
  if (*synth) {
    uint64_t size = 0;
    try {
      size = ParseSize(sizeText);
    } catch (const std::exception&) {
      fprintf(stderr, "lum-binlog: --size: not a size: %s (use e.g. 512K, 64M, 1G)\n", sizeText.c_str());
      return 2;
    }
    if (frames) size = UINT64_MAX;
    return RunSynth(outPath, size, seed, fps, frames);
  }
  return 2;
}
