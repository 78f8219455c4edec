// lum-binlog: decode, validate, summarise and chart binary log files.
//
// Exit status: 0 on success, 1 on a bad file (one that cannot be read or
// decoded; for `check` also one cut short), 2 on bad usage.
#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tools/lum-binlog/follow.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/csv_writer.h"
#include "tools/lum-binlog/dump.h"
#include "tools/lum-binlog/frame_view.h"
#include "tools/lum-binlog/json_writer.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/command.h"
#include "tools/lum-binlog/consumers.h"
#include "tools/lum-binlog/logs.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/reader/mapping_guard.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {


// One log through one subcommand's consumers onto standard output.
int ReadOne(const Command& c, const std::string& path) {
  // Finish takes the status of the run along with the output, and what it returns becomes the exit
  // status. That is why the branches that print through `out` end in Finish.
  Output out(stdout);
  Pipeline pipe(path, c.read);
  // Tested before a consumer exists, so a log that cannot be opened ends with status 1 and no
  // dump, table or summary begun.
  if (!pipe.ok()) return 1;
  // dump and json give output as the log grows, so what is buffered must go out before the
  // pipeline waits for more. stats is left out because it prints totals, which are ready once the
  // log stops growing.
  if (c.read.follow && c.name != "stats") pipe.FlushBeforeWait(&out);
  if (c.name == "dump") {
    DumpLines dump(out);
    return Finish(out, pipe.Run(dump));
  }
  if (c.name == "json") {
    JsonLines json(out);
    return Finish(out, pipe.Run(json));
  }
  if (c.name == "stats") {
    SummaryText stats(out);
    return Finish(out, pipe.Run(stats));
  }
  // CheckLine gets the path and not `out`, so there is nothing for Finish to do and the status of
  // the run is returned as it is.
  if (c.name == "check") {
    CheckLine check(path);
    return pipe.Run(check);
  }
  if (c.name == "schema") {
    SchemaText schema(out);
    return Finish(out, pipe.Run(schema));
  }
  // RunCommand lets six names through to here and five were handled above, so what is left is csv.
  // A new reading subcommand needs its own branch above this line, or it would be treated as a
  // table.
  CsvTable csv(out, c.kind);
  int s = Finish(out, pipe.Run(csv));
  // Whether the kind exists is known only after the run, since the log itself defines its kinds.
  // The test is limited to status 0 so that a log that failed to decode keeps its own status and
  // is not reported as lacking the kind.
  if (s == 0 && !csv.csv.found()) {
    fprintf(stderr, "lum-binlog: %s defines no kind \"%s\"; it defines: %s\n", path.c_str(), c.kind.c_str(),
            csv.kinds.c_str());
    return 2;
  }
  return s;
}

// Turns a decimal number with an optional binary unit into bytes: "64M" gives v = 64, unit "M" and
// mul = 1 << 20, so 67108864. Text without a leading number, a number too large for stoull and an
// unknown unit such as "MB" all throw, and the synth branch of RunCommand turns the exception into
// a usage error.
uint64_t ParseSize(const std::string& text) {
  size_t used = 0;
  // `used` is the index just past the last digit, so the rest of the text is the unit. A blank
  // between the two becomes part of the unit, and "64 M" is refused.
  unsigned long long v = std::stoull(text, &used, 10);
  std::string unit = text.substr(used);
  uint64_t mul = 1;
  if (unit == "K" || unit == "k" || unit == "KiB") mul = 1ull << 10;
  else if (unit == "M" || unit == "MiB") mul = 1ull << 20;
  else if (unit == "G" || unit == "GiB") mul = 1ull << 30;
  else if (!unit.empty()) throw std::invalid_argument("unit");
  return uint64_t(v) * mul;
}

// Every subcommand from the command line's value.
int RunCommand(const Command& c) {
  const std::string& name = c.name;
  if (name == "dump" || name == "json" || name == "csv" || name == "stats" || name == "check" || name == "schema") {
    // One file: read as it always was; several, or a directory: ReadMany.
    if (c.files.size() == 1 && !IsDirectory(c.files[0])) return ReadOne(c, c.files[0]);
    std::vector<LogFile> logs;
    // check answers 1, the status its help gives for a log that cannot be opened; for the other
    // reading subcommands a list that cannot be made counts as bad usage.
    if (!ListLogs(c.files, &logs)) return c.name == "check" ? 1 : 2;
    return ReadMany(c, logs);
  }
  if (name == "top") {
    // The parser accepts several FILE arguments for top, because top is set up by the same helper
    // as the reading subcommands. The limit of one is therefore kept here.
    if (c.files.size() != 1) {
      fprintf(stderr, "lum-binlog: top follows one log or one directory of logs\n");
      return 2;
    }
    return RunTop(c.files[0]);
  }
  if (name == "diff") {
    // A and B arrive as files[0] and files[1], the order main gives them. Standard input is one
    // stream and cannot supply two logs.
    if (c.files[0] == "-" && c.files[1] == "-") {
      fprintf(stderr, "lum-binlog: diff: standard input (-) can be only one of the two logs\n");
      return 2;
    }
    struct stat a {}, b {};
    // A path that stat cannot find counts as not a directory. Two such paths go on to RunDiff,
    // which gets them as plain files, while one next to a real directory is refused below as a
    // mixed pair.
    const bool dirA = stat(c.files[0].c_str(), &a) == 0 && S_ISDIR(a.st_mode);
    const bool dirB = stat(c.files[1].c_str(), &b) == 0 && S_ISDIR(b.st_mode);
    if (!dirA && !dirB) return RunDiff(c.files[0], c.files[1], c.json);
    // At least one side is a directory by now, so unequal flags mean exactly one is.
    if (dirA != dirB) {
      fprintf(stderr, "lum-binlog: diff compares two logs or two directories of logs, not one of each\n");
      return 2;
    }
    std::vector<LogFile> logsA, logsB;
    // Each side is listed on its own so that its logs stay apart from the other's. A failure
    // returns 2, because 1 would tell the caller that the logs differ.
    if (!ListLogs({c.files[0]}, &logsA) || !ListLogs({c.files[1]}, &logsB)) return 2;
    return RunDiffRuns(c.files[0], logsA, c.files[1], logsB, c.json);
  }
  if (name == "report") {
    // One log, or two drawn in the same charts; more, or a directory: a page
    // of many logs.
    bool dirs = false;
    // One directory among the arguments is enough to choose the page of many logs.
    for (const std::string& f : c.files) dirs = dirs || IsDirectory(f);
    FrameRange range;
    // Parsed before the kind of page is chosen, so a malformed range is refused for both kinds
    // with the same message.
    if (!c.frameRange.empty() && !ParseFrameRange(c.frameRange, &range)) {
      fprintf(stderr, "lum-binlog: report: --frames: not a frame or a range of frames: %s (use e.g. 120 or 100-200)\n",
              Visible(c.frameRange).c_str());
      return 2;
    }
    if (!dirs && c.files.size() <= 2) return RunReport(c.files, c.output, range);
    if (range.any) {
      fprintf(stderr, "lum-binlog: report: --frames is for the page of one log or two, not of many\n");
      return 2;
    }
    std::vector<LogFile> logs;
    // Unlike diff, report has no other meaning for status 1, so logs that cannot be listed end
    // with the status of an unreadable file.
    if (!ListLogs(c.files, &logs)) return 1;
    std::string title;
    // The title names the arguments as typed, joined by blanks, not the logs found in them: a.bin
    // and run-b give "a.bin run-b".
    for (const std::string& f : c.files) title += (title.empty() ? "" : " ") + f;
    return RunReportMany(logs, title, c.output, c.jobs);
  }
  if (name == "frame") {
    if (IsDirectory(c.files[0])) {
      fprintf(stderr, "lum-binlog: frame reads one log, not a directory: %s\n", c.files[0].c_str());
      return 2;
    }
    return RunFrame(c.files[0], c.frame, c.json);
  }
  if (name == "synth") {
    uint64_t size = 0;
    try {
      // The size is parsed even when --frames will replace it, so a bad --size is refused in both
      // cases.
      size = ParseSize(c.sizeText);
    } catch (const std::exception&) {
      fprintf(stderr, "lum-binlog: --size: not a size: %s (use e.g. 512K, 64M, 1G)\n", c.sizeText.c_str());
      return 2;
    }
    // With a frame count the size must not end the log first, so it is raised to the largest value
    // and the count alone decides.
    if (c.frames) size = UINT64_MAX;
    return RunSynth(c.output, size, c.seed, c.fps, c.frames);
  }
  // Each subcommand that main defines has a branch above. One added there without a branch here
  // would end in this status with no message.
  return 2;
}

}  // namespace
}  // namespace lumlog

int main(int argc, char** argv) {
  using namespace lumlog;
  // Goes first so that the guard is in place before a log is opened.
  InstallMappingGuard("lum-binlog");
  CLI::App app{"Decode, validate, summarise, compare, watch and chart binary log files. FILE may be - for "
               "standard input.",
               "lum-binlog"};
  // Exactly one subcommand must be given; the loop that sets c.name after the parse relies on it.
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help on every subcommand");
  app.footer("Exit status: 0 success, 1 a file that cannot be read or decoded (also one cut while it is read),\n"
             "2 bad usage (also an output that is one of the inputs)\n"
             "(diff: 0 the logs agree, 1 they differ, 2 trouble). Each subcommand has --help.\n\n"
             "Example:\n  lum-binlog stats log.bin");
  // The options below are bound by reference to this one Command, so it has to outlive the parse.
  // Several subcommands share fields such as files, jobs, json and output, which works because
  // only the subcommand given on the command line writes to them.
  Command c;
  std::string file, second;  // of the subcommands of one file, and diff's B

  const char* kReadExit =
      "Exit status: 0 the file was read (also a file cut short: read as far as it goes, with a\n"
      "warning), 1 it cannot be opened or decoded, 2 bad usage.";
  // The subcommands that read logs take them as FILE...: files, and
  // directories of logs.
  auto reading = [&](const char* name, const char* about, std::string example) {
    // Returns the subcommand so that callers can add options of their own and set another footer.
    CLI::App* sub = app.add_subcommand(name, about);
    sub->add_option("FILE", c.files,
                    "Binary log files, or directories of them (their lum_bin_log_*.bin files); - for "
                    "standard input")
        ->required();
    sub->add_option("-j,--jobs", c.jobs, "With several logs: read N at a time (default: one per CPU)")
        ->check(CLI::Range(1u, 1024u));
    // A later call of footer() replaces this text and does not add to it, so csv, check and top,
    // whose exit statuses differ, pass a complete footer of their own.
    sub->footer(std::string(kReadExit) + "\n\nExample:\n  " + example);
    return sub;
  };
  auto following = [&](CLI::App* sub) {
    sub->add_flag("-f,--follow", c.read.follow,
                  "Keep reading as the file grows, like tail -f; stop at Ctrl-C (SIGINT) or SIGTERM. A "
                  "file truncated or replaced meanwhile ends the follow with an error (exit 1)");
    sub->add_option("--idle", c.read.idleSeconds,
                    "With --follow: also stop after SECONDS without growth (of a file or a pipe)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              // strtod leaves `end` at the first character it could not use, so "5s" is caught by
              // *end. An empty text would pass that test and needs its own. "inf" and "nan" parse
              // as numbers and are stopped by isfinite, and 0 by the last comparison. An empty
              // result tells CLI11 that the value is good.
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
  csv->add_option("--kind", c.kind, "Kind name as the file defines it, e.g. Flush")->required();
  auto* stats = reading("stats", "Counts, frames, histograms and errors",
                        "lum-binlog stats --follow --idle 5 log.bin   # totals once the log stops growing\n"
                        "  lum-binlog stats /data/misc/gpu   # a table of every log of the directory, then the totals");
  following(stats);
  // Takes effect in the path for many logs; ReadOne does not look at it.
  stats->add_flag("--each", c.each, "With several logs: each log's own summary after the totals");
  auto* check = reading("check", "Validate only; report the first error's offset", "lum-binlog check log.bin");
  check->footer("Exit status: 0 a whole valid log, 1 one that cannot be opened, is invalid or is cut short,\n"
                "2 bad usage.\n\nExample:\n  lum-binlog check log.bin && echo valid");
  reading("schema", "The kinds, fields and enumerations the file defines",
                "lum-binlog schema log.bin");
  auto* top = reading("top", "A live view of a log being written, refreshed every second (q quits)",
                      "lum-binlog top /data/misc/gpu/lum_bin_log_1234_5678.bin");
  top->footer("Keys: q or Ctrl-C quits. Needs a terminal.\n"
              "Exit status: 0 after q or Ctrl-C, 1 the file cannot be opened, 2 bad usage or no terminal.\n\n"
              "Example:\n  lum-binlog top /data/misc/gpu/lum_bin_log_1234_5678.bin");
  auto* diff = app.add_subcommand("diff", "Compare two logs: kinds, frames, reasons, modes, KHR messages");
  diff->add_option("A", file, "The first log (the baseline); - for standard input; or a directory of logs")
      ->required();
  diff->add_option("B", second, "The second log; - for standard input, when A is not; or a directory of logs")
      ->required();
  diff->add_flag("--json", c.json, "One JSON object instead of text");
  diff->footer("Exit status: 0 the logs agree, 1 they differ, 2 bad usage or a file that cannot be opened\n"
               "or decoded.\n\nExamples:\n  lum-binlog diff before.bin after.bin\n"
               "  lum-binlog diff run-a/ run-b/   # the logs of two runs paired by process, then context order");
  auto* report = app.add_subcommand(
      "report", "A self-contained HTML page with charts; of two logs, both in each chart; of a directory, every log");
  report->add_option("FILE", c.files,
                     "Binary log file, and a second one to compare with; or more, or directories of logs: a page "
                     "of many logs")
      ->required();
  report->add_option("-j,--jobs", c.jobs, "With many logs: read N at a time (default: one per CPU)")
      ->check(CLI::Range(1u, 1024u));
  report->add_option("-o,--output", c.output,
                     "HTML file to write: never one of the logs (exit 2), written whole or not at all")
      ->required();
  report->add_option("--frames", c.frameRange,
                     "Frames A-B (or one frame N), numbered as stats numbers them, whose passes the frame view "
                     "holds besides those it picks; up to the page's 4 MiB of frame data, the rest said to be left out");
  report->footer(std::string(kReadExit) + " 1 also when the page cannot be written.\n\n"
                 "Examples:\n  lum-binlog report -o report.html before.bin after.bin\n"
                 "  lum-binlog report --frames 100-120 -o report.html log.bin   # the frame view holds frames 100 to 120\n"
                 "  lum-binlog report -o run.html /data/misc/gpu   # every log; each one's charts when opened");
  auto* frame = app.add_subcommand("frame", "One frame's render passes: framebuffers, modes and reasons, bin grids");
  // Positional arguments are filled in the order they are added, so N has to be added before FILE
  // for "frame 1 log.bin" to work.
  frame->add_option("N", c.frame, "The frame's number, as stats names frames (that of its \"Swap\" or \"EndFrame\")")
      ->required()
      ->check(CLI::NonNegativeNumber);
  frame->add_option("FILE", file, "Binary log file; - for standard input")->required();
  frame->add_flag("--json", c.json, "One JSON object instead of text");
  frame->footer("A block per pass in order: its framebuffer (the window or an object), attachments, size and\n"
                "samples, counts, render mode and reason, bin size and grid with a character per bin (B loads\n"
                "and stores, L loads, S stores), what one bin takes of the GMEM budget, and the reason it ended.\n"
                "The log is read up to the frame; of several frames of the same number, the first.\n"
                "Exit status: 0 the frame was printed, 1 the file cannot be opened or decoded, or has no frame N\n"
                "(the message says how many it has), 2 bad usage.\n\n"
                "Examples:\n  lum-binlog frame 1 log.bin\n"
                "  lum-binlog frame --json 120 log.bin | jq '.passes[] | {mode, reason, binsX, binsY}'");
  auto* synth = app.add_subcommand("synth", "Write a synthetic log through LumBinLog");
  synth->add_option("-o,--output", c.output, "Log file to write")->required();
  synth->add_option("--size", c.sizeText, "Size to reach, e.g. 64M or 1G (default 64M)");
  synth->add_option("--seed", c.seed, "Seed of the synthetic frames (default 1)");
  synth->add_option("--fps", c.fps,
                    "Write live: N frames a second, the file growing in place (for top and --follow)")
      ->check(CLI::Range(1u, 1000u));
  // 0 is refused here, which lets RunCommand take a non-zero count as the sign that --frames was
  // given.
  synth->add_option("--frames", c.frames, "Stop after N frames (instead of at --size)")->check(CLI::PositiveNumber);
  synth->footer("Exit status: 0 written, 1 it cannot be written, 2 bad usage.\n\n"
                "Examples:\n  lum-binlog synth -o demo.bin --size 1G\n"
                "  lum-binlog synth -o live.bin --fps 30 --frames 900 & lum-binlog top live.bin");

  app.footer(app.get_footer() + "\n");
  // Runs after the last subcommand is set up, so that each final footer gets its newline. The
  // filter that accepts everything matters: with it get_subcommands returns all defined
  // subcommands, without it only those parsed.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) sub->footer(sub->get_footer() + "\n");

  // CLI11 would call an unknown word "a subcommand is required"; name it.
  if (argc > 1 && argv[1][0] != '-') {
    // Builds the list for the message in the same pass that looks for the word. A first argument
    // that starts with a dash, such as --help, is left to CLI11.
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
    // Called for the message it prints; CLI11's own error code is dropped in favour of the 2 that
    // this tool documents for bad usage.
    app.exit(e);
    return 2;
  }

  for (const CLI::App* sub : app.get_subcommands()) c.name = sub->get_name();
  // frame's FILE and diff's A come first and diff's B last, so RunCommand finds them at files[0]
  // and files[1] like the arguments of the other subcommands.
  if (!file.empty()) c.files.insert(c.files.begin(), file);
  if (!second.empty()) c.files.push_back(second);
  // Only check reads strictly: it reports a log cut short as bad, where the other reading
  // subcommands accept it with a warning.
  c.read.strict = check->parsed();
  return RunCommand(c);
}
