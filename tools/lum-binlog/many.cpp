// The reading subcommands over many logs: each log through its own pipeline
// on one of several threads, the output in the order of the logs.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/lum-binlog/command.h"
#include "tools/lum-binlog/consumers.h"
#include "tools/lum-binlog/jobs.h"

namespace lumlog {
namespace {

// For tables, headings and messages. JsonTag and CsvTag take the raw path instead, since they pass
// it through the escaping of their own format.
std::string Shown(const LogFile& log) { return Visible(log.path); }

// "file":...,"pid":...,"context":..., the start of every JSON line of a log.
std::string JsonTag(const LogFile& log) {
  // An Output without a file serves as a buffer in memory, and the result is copied out of it. A
  // log with pid 12 and context "7" gives "file":"a.bin","pid":12,"context":"7", with the comma at
  // the end. A log without a parsed name keeps both keys, with null.
  Output t(nullptr);
  t.Append("\"file\":");
  AppendJsonString(t, log.path);
  t.Append(",\"pid\":");
  if (log.named) t.Number(log.pid);
  else t.Append("null");
  t.Append(",\"context\":");
  if (log.named) AppendJsonString(t, log.context);
  else t.Append("null");
  // The comma joins the tag to the first member of the object it is put into, so that object must
  // not be empty.
  t.Put(',');
  return std::string(t.buf().data(), t.buf().size());
}

// The cells file, pid, context of every CSV row of a log.
std::string CsvTag(const LogFile& log) {
  // Must give as many cells as the header prefix "file,pid,context," in ReadMany, or the columns
  // shift. Pid 12 and context 7 give a.bin,12,7, and an unnamed log gives a.bin,,, with two empty
  // cells.
  Output t(nullptr);
  AppendCsvCell(t, log.path);
  t.Put(',');
  if (log.named) {
    t.Number(log.pid);
    t.Put(',');
    AppendCsvCell(t, log.context);
  } else {
    t.Put(',');
  }
  t.Put(',');
  return std::string(t.buf().data(), t.buf().size());
}

// JSON Lines of a log with its tag in every line.
struct TaggedJsonLines : Consumer {
  Output& out;
  JsonWriter json;
  Output line{nullptr};
  std::string tag;
  TaggedJsonLines(Output& o, std::string t) : out(o), tag(std::move(t)) {}
  // Passes on which values JsonWriter uses, so it has to stay in step with the writer that Take
  // calls.
  void Prepare(Reader& reader) { reader.ReadValuesOf(JsonWriter::ReadsValuesOf); }
  void Take(const Item& item) {
    // One buffer is used again for each item, so the previous line must be cleared first.
    line.buf().clear();
    json.Write(line, item);
    const size_t n = line.buf().size();
    // Some items may produce no text; without this test they would leave a bare tag in the output.
    if (!n) return;
    // Every line is an object: the tag goes after its brace.
    out.Put('{');
    out.Append(tag);
    // Skips the brace already written above: {"kind":1} becomes { + tag + "kind":1}, and the rest
    // of the line is passed on unchanged.
    out.Append(std::string_view(line.buf().data() + 1, n - 1));
    out.MaybeFlush();
  }
};

// Counts by name, in first-seen order.
class Tally {
 public:
  // index_ holds each name's position in rows_. Rows are only appended, never moved or removed, so
  // the positions stay right; sorting has to be done on a copy.
  void Add(const std::string& name, uint64_t n) {
    auto it = index_.find(name);
    if (it == index_.end()) {
      // The size before the push is the position the new row is about to get.
      index_.emplace(name, rows_.size());
      rows_.push_back({name, n});
    } else {
      rows_[it->second].second += n;
    }
  }
  const std::vector<std::pair<std::string, uint64_t>>& rows() const { return rows_; }

 private:
  std::vector<std::pair<std::string, uint64_t>> rows_;
  std::map<std::string, size_t> index_;
};

std::string PerFrame(uint64_t n, uint64_t frames) {
  // A log without frames shows a dash, which also avoids a division by zero; 7 in 2 frames gives
  // "3.5".
  return frames ? fmt::format("{:.1f}", double(n) / double(frames)) : "-";
}

void PrintTable(Output& out, const std::vector<LogFile>& logs, const std::vector<LogStats>& stats) {
  auto to = std::back_inserter(out.buf());
  std::set<uint64_t> pids;
  // Starts at the length of the heading "file" and grows to the longest path, so that the columns
  // line up.
  size_t width = 4;
  for (const LogFile& log : logs) {
    // A set, because one process can have several logs and is counted once. Logs without a parsed
    // name add no process.
    if (log.named) pids.insert(log.pid);
    width = std::max(width, Shown(log).size());
  }
  fmt::format_to(to, "Logs: {}", logs.size());
  if (!pids.empty()) fmt::format_to(to, " of {} process{}", pids.size(), pids.size() == 1 ? "" : "es");
  out.Put('\n');
  fmt::format_to(to, "  {:<{}} {:>8} {:>16} {:>8} {:>12} {:>11} {:>12} {:>7} {:>10}  {}\n", "file", width, "pid",
                 "context", "frames", "records", "draws/frame", "passes/frame", "binned", "KHR errors", "file state");
  for (size_t i = 0; i < logs.size(); ++i) {
    const LogFile& log = logs[i];
    const LogStats& s = stats[i];
    const std::string pid = log.named ? std::to_string(log.pid) : "-";
    const std::string context = log.named ? Visible(log.context) : "-";
    // The row is kept, with dashes, so that the table lists every log it was given.
    if (!s.opened) {
      fmt::format_to(to, "  {:<{}} {:>8} {:>16} {:>8} {:>12} {:>11} {:>12} {:>7} {:>10}  {}\n", Shown(log), width, pid,
                     context, "-", "-", "-", "-", "-", "-", "cannot be opened");
      continue;
    }
    // The share of recorded render modes that are binning ones: 3 of 4 gives "75%". Without modes
    // there is no share to compute.
    const std::string binned =
        s.modes ? fmt::format("{:.0f}%", 100.0 * double(s.binned) / double(s.modes)) : std::string("-");
    fmt::format_to(to, "  {:<{}} {:>8} {:>16} {:>8} {:>12} {:>11} {:>12} {:>7} {:>10}  {}\n", Shown(log), width, pid,
                   context, s.frames, s.records, PerFrame(s.totals[Summary::kDraws], s.frames),
                   PerFrame(s.totals[Summary::kBuckets], s.frames), binned, s.khrErrors, s.state);
  }
}

void PrintTotals(Output& out, const std::vector<LogStats>& stats) {
  auto to = std::back_inserter(out.buf());
  LogStats all;
  // Kinds and histogram labels are joined by their text, because each log was decoded with the
  // schema it defines itself.
  Tally kinds;
  std::array<Tally, kHistogramCount> histograms;
  size_t read = 0;
  for (const LogStats& s : stats) {
    // Logs that could not be opened have nothing to add. One that opened but failed part of the
    // way counts with what was read of it.
    if (!s.opened) continue;
    ++read;
    AddCounts(&all, s);
    for (const auto& [name, n] : s.kinds) kinds.Add(name, n);
    for (size_t h = 0; h < kHistogramCount; ++h)
      for (const auto& [label, n] : s.histograms[h]) histograms[h].Add(label, n);
  }
  fmt::format_to(to, "\nTotals over the {} logs read:\n", read);
  fmt::format_to(to, "Records: {} top-level, in {} bytes with their elements", all.records, all.bytes);
  if (all.definitionBytes) fmt::format_to(to, " ({} more bytes of definitions)", all.definitionBytes);
  fmt::format_to(to, "\n\nRecords and elements by kind:\n");
  for (const auto& [name, n] : kinds.rows()) fmt::format_to(to, "  {:>12}  {}\n", n, Visible(name));
  fmt::format_to(to, "\nFrames: {}\n", all.frames);
  if (all.frames) {
    fmt::format_to(to, "  {:<12} {:>12} {:>10}\n", "per frame", "total", "mean");
    for (size_t i = 0; i < Summary::kCounters; ++i)
      fmt::format_to(to, "  {:<12} {:>12} {:>10.1f}\n", Summary::kCounterNames[i], all.totals[i],
                     double(all.totals[i]) / double(all.frames));
  }
  for (size_t h = 0; h < kHistogramCount; ++h) {
    uint64_t total = 0;
    for (const auto& row : histograms[h].rows()) total += row.second;
    // Leaves out empty histograms and keeps the percentages below from dividing by zero.
    if (!total) continue;
    fmt::format_to(to, "\n{} ({}):\n", kHistogramDefs[h].title, total);
    std::vector<std::pair<std::string, uint64_t>> rows = histograms[h].rows();
    // The stable sort keeps equal counts in first-seen order, so the same logs print the same text
    // whatever the number of jobs.
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
    for (const auto& [label, n] : rows)
      fmt::format_to(to, "  {:>12}  {:5.1f}%  {}\n", n, 100.0 * double(n) / double(total), Visible(label));
  }
  fmt::format_to(to, "\nKHR messages: {} ({} errors)\n", all.khrMessages, all.khrErrors);
  fmt::format_to(to, "DriverFlow messages: {} ({} errors)\n", all.driverFlows, all.driverFlowErrors);
  fmt::format_to(to, "Decoding: {} errors, {} warnings\n", all.decodingErrors, all.decodingWarnings);
}

int StatsOfMany(const Command& c, const std::vector<LogFile>& logs, unsigned jobs) {
  // Sized once before the reading starts: each task writes only its own element, and the pointers
  // to the `errors` strings stay valid.
  std::vector<LogStats> stats(logs.size());
  ReadOptions read = c.read;
  read.mapped = jobs == 1;
  // Errors are collected per log, not printed at once, so that threads cannot mix them.
  auto open = [&](size_t i) { return std::make_unique<Pipeline>(logs[i].path, read, &stats[i].errors); };
  auto take = [&](size_t i, Pipeline& pipe) {
    LogStats& st = stats[i];
    if (!pipe.ok()) {
      st.status = 1;
      return;
    }
    st.opened = true;
    Output text(nullptr);
    SummaryText summary(text);
    st.status = pipe.Run(summary);
    // Has to come while the pipeline is alive, since the schema and the offset of a problem are
    // taken from its reader.
    CollectStats(summary.summary, pipe.reader(), &st);
    if (c.each) st.text.assign(text.buf().data(), text.buf().size());
  };
  if (jobs == 1) {
    // One thread: the next log is opened (and its first pages mapped by its
    // source's thread) while this one is read.
    std::unique_ptr<Pipeline> pipe = logs.empty() ? nullptr : open(0);
    for (size_t i = 0; i < logs.size(); ++i) {
      std::unique_ptr<Pipeline> next = i + 1 < logs.size() ? open(i + 1) : nullptr;
      take(i, *pipe);
      // Destroys the pipeline just finished, so at most two are open at a time.
      pipe = std::move(next);
    }
  } else {
    // The pipeline made by open(i) is a temporary that lives to the end of this statement, and so
    // through the whole of take.
    RunTasks(logs.size(), jobs, [&](size_t i, unsigned) { take(i, *open(i)); });
  }
  int status = 0;
  for (const LogStats& st : stats) {
    fputs(st.errors.c_str(), stderr);
    status = std::max(status, st.status);
  }
  Output out(stdout);
  PrintTable(out, logs, stats);
  PrintTotals(out, stats);
  if (c.each) {
    for (size_t i = 0; i < logs.size(); ++i) {
      if (!stats[i].opened) continue;
      fmt::format_to(std::back_inserter(out.buf()), "\n==> {} <==\n", Shown(logs[i]));
      out.Append(stats[i].text);
      out.MaybeFlush();
    }
  }
  return Finish(out, status);
}

}  // namespace

static std::string StateOf(const Reader& reader) {
  // The order decides the wording: a reader that is both truncated and failed is shown as cut
  // short.
  if (reader.truncated()) return "cut short at " + OffsetText(reader.problemOffset());
  if (reader.failed()) return "invalid at " + OffsetText(reader.problemOffset());
  return "complete";
}

// Adds the plain counters only. Kinds and histograms are merged by name in PrintTotals, and modes
// and binned stay per log. A new counter in LogStats has to be added here and in CollectStats.
void AddCounts(LogStats* all, const LogStats& s) {
  all->records += s.records;
  all->bytes += s.bytes;
  all->definitionBytes += s.definitionBytes;
  all->frames += s.frames;
  for (size_t i = 0; i < Summary::kCounters; ++i) all->totals[i] += s.totals[i];
  all->khrMessages += s.khrMessages;
  all->khrErrors += s.khrErrors;
  all->driverFlows += s.driverFlows;
  all->driverFlowErrors += s.driverFlowErrors;
  all->decodingErrors += s.decodingErrors;
  all->decodingWarnings += s.decodingWarnings;
}

// Copies out what the table and totals need, so that the pipeline can be closed. Expects a fresh
// LogStats: histogram rows and `binned` are added to what is there, not replaced.
void CollectStats(const Summary& s, const Reader& reader, LogStats* st) {
  st->records = s.records();
  st->bytes = s.bytes();
  st->definitionBytes = s.definitionBytes();
  st->frames = s.frames();
  st->totals = s.totals();
  st->khrMessages = s.khrMessages();
  st->khrErrors = s.khrErrorCount();
  st->driverFlows = s.driverFlows();
  st->driverFlowErrors = s.driverFlowErrorCount();
  st->decodingErrors = s.decodingErrors();
  st->decodingWarnings = s.decodingWarnings();
  st->kinds = s.KindCounts(reader.schema());
  for (size_t h = 0; h < kHistogramCount; ++h) {
    const Histogram& hist = s.histogram(HistogramId(h));
    for (const auto& [v, n] : hist.Counts()) st->histograms[h].push_back({hist.Label(v), n});
    // Values the histogram did not keep apart become one row, which PrintTotals then adds up
    // across logs under this label.
    if (hist.other) st->histograms[h].push_back({"(other values)", hist.other});
  }
  const Histogram& modes = s.renderModes();
  st->modes = modes.total;
  // Binning modes are recognised by their label, so renaming one in a log's enumeration changes
  // the share shown.
  for (const auto& [v, n] : modes.Counts())
    if (modes.Label(v).find("Binning") != std::string::npos) st->binned += n;
  st->state = StateOf(reader);
}

int ReadMany(const Command& c, const std::vector<LogFile>& logs) {
  if (c.read.follow) {
    fprintf(stderr, "lum-binlog: --follow reads one file, not %zu\n", logs.size());
    return 2;
  }
  const unsigned jobs = JobCount(c.jobs, logs.size());
  // stats merges its logs into one table and so does not use the ordered parts below.
  if (c.name == "stats") return StatsOfMany(c, logs, jobs);
  ReadOptions read = c.read;
  read.mapped = jobs == 1;
  OrderedOutput ordered(stdout);
  std::vector<int> status(logs.size(), 0);
  // char and not bool: vector<bool> packs its elements into shared bytes, and tasks writing
  // neighbouring ones would race.
  std::vector<char> found(logs.size(), 0);
  std::vector<std::string> kinds(logs.size());
  RunTasks(logs.size(), jobs, [&](size_t i, unsigned) {
    // Declared before the part and the pipeline, which both get its address; locals are destroyed
    // in reverse order, so the string outlives them.
    std::string errors;
    OrderedOutput::Part part(ordered, i, &errors);
    Output& out = part.out();
    const LogFile& log = logs[i];
    Pipeline pipe(log.path, read, &errors);
    if (!pipe.ok()) {
      status[i] = 1;
      return;
    }
    if (c.name == "dump" || c.name == "schema") {
      // A blank line separates the logs, so the first heading goes without one.
      fmt::format_to(std::back_inserter(out.buf()), "{}==> {} <==\n", i ? "\n" : "", Shown(log));
      if (c.name == "dump") {
        DumpLines dump(out);
        status[i] = pipe.Run(dump);
      } else {
        SchemaText schema(out);
        status[i] = pipe.Run(schema);
      }
    } else if (c.name == "json") {
      TaggedJsonLines json(out, JsonTag(log));
      status[i] = pipe.Run(json);
    } else if (c.name == "csv") {
      CsvTable csv(out, c.kind);
      csv.csv.Prefix("file,pid,context,", CsvTag(log));
      // The order matters: Table comes before the run, TableEnds after it, and Close before `csv`
      // leaves this branch, because the part was given the address of a header inside it and is
      // itself destroyed later.
      part.Table(&csv.csv.firstHeader());
      status[i] = pipe.Run(csv);
      part.TableEnds(csv.csv.header());
      part.Close();  // while the header it starts with is there
      found[i] = csv.csv.found();
      kinds[i] = std::move(csv.kinds);
    } else {  // check
      CheckLine check(log.path, &out);
      status[i] = pipe.Run(check);
    }
  });
  int s = 0;
  // The worst status wins, so one bad log makes the whole command fail while the others are still
  // read and printed.
  for (int v : status) s = std::max(s, v);
  // A failed write outranks the statuses of the logs, since the output is then incomplete.
  if (!ordered.ok() || fflush(stdout) != 0) {
    fprintf(stderr, "lum-binlog: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  if (c.name == "check") {
    std::string bad;
    size_t nbad = 0;
    for (size_t i = 0; i < logs.size(); ++i)
      if (status[i]) bad += (nbad++ ? ", " : "") + Shown(logs[i]);
    if (nbad) printf("%zu of %zu logs are bad: %s\n", nbad, logs.size(), bad.c_str());
    else printf("all %zu logs are valid\n", logs.size());
    fflush(stdout);
  }
  // A log without the kind is fine as long as another defines it. If none does, the result is 2 as
  // in ReadOne, but only when all logs decoded, so that a bad log keeps status 1.
  if (c.name == "csv" && s == 0 && std::none_of(found.begin(), found.end(), [](char f) { return f; })) {
    fprintf(stderr, "lum-binlog: none of the %zu logs defines a kind \"%s\"\n", logs.size(), c.kind.c_str());
    return 2;
  }
  return s;
}

}  // namespace lumlog
