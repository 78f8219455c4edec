// diff A B: two logs side by side, for regressions between driver builds or
// settings. Both files are read in step, frame by frame, so memory stays
// bounded whatever their length: frame i of A is compared with frame i of B
// and only the first kShownFrames that differ are kept.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/lum-binlog/display.h"
#include "tools/lum-binlog/logs.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {

// Limits only the frames kept for printing; framesDiffering goes on counting past it.
constexpr size_t kShownFrames = 20;

// One log being read a frame at a time.
class Run {
 public:
  // The pipeline reads with default ReadOptions, so the two logs of a comparison are read in the
  // same way.
  explicit Run(const std::string& path) : pipe_(path, ReadOptions{}) {}
  bool ok() const { return pipe_.ok(); }

  // The next frame closed in the file; false at the end.
  bool NextFrame(Summary::Point* frame, uint64_t* number) {
    // Once the end was reached, further calls return false without touching the pipeline or
    // finishing the summary again. Compare relies on this when one log is longer than the other.
    if (done_) return false;
    // A frame has no item of its own here: it is closed when adding an item raises the summary's
    // frame count. The callback then returns true, which stops the run with that frame as the last
    // one.
    const bool closed = pipe_.RunUntil([&](const Item& item) {
      const uint64_t before = summary_.frames();
      summary_.Add(item);
      return summary_.frames() != before;
    });
    if (closed) {
      *frame = summary_.lastFrame();
      *number = summary_.lastFrameNumber();
      return true;
    }
    // What the summary still holds open is settled here, so its totals, kinds and histograms are
    // complete only after NextFrame has returned false.
    summary_.Finish();
    done_ = true;
    return false;
  }
  // A file that could not be decoded (a cut one is read as far as it goes),
  // or was cut while it was read.
  bool bad() const {
    // A log that simply ends too early still counts as readable, and is compared up to the cut.
    // Other decoding failures, and a file that shrank during the read, make the result unusable.
    return !ok() || pipe_.shrank() || (pipe_.reader().failed() && !pipe_.reader().truncated());
  }
  const Summary& summary() const { return summary_; }
  const Schema& schema() const { return pipe_.reader().schema(); }

 private:
  Pipeline pipe_;
  Summary summary_;
  bool done_ = false;
};

// One count from each log; a name that occurs in only one of them keeps 0 for the other.
struct Pair {
  uint64_t a = 0, b = 0;
};
// Rows in first-seen order, A's first.
using Rows = std::vector<std::pair<std::string, Pair>>;

// Adds `n` to the named row's count for one log, making the row at first sight. `index` maps a
// name to its position in `rows` and must be used with that one vector only.
void AddRow(Rows& rows, std::map<std::string, size_t>& index, const std::string& name, uint64_t n, bool inA) {
  auto it = index.find(name);
  if (it == index.end()) {
    // The size before the push is the position the new row is about to get: with two rows present,
    // the third is stored under 2.
    it = index.emplace(name, rows.size()).first;
    rows.push_back({name, Pair{}});
  }
  (inA ? rows[it->second].second.a : rows[it->second].second.b) += n;
}

// All of A is added before any of B, which gives the order: A's kinds first, then those found only
// in B.
Rows KindRows(const Run& a, const Run& b) {
  Rows rows;
  std::map<std::string, size_t> index;
  for (const auto& [name, n] : a.summary().KindCounts(a.schema())) AddRow(rows, index, name, n, true);
  for (const auto& [name, n] : b.summary().KindCounts(b.schema())) AddRow(rows, index, name, n, false);
  return rows;
}

// A histogram of each log, matched by the values' labels (the logs may
// number their enumerations differently).
Rows HistogramRows(const Histogram& a, const Histogram& b) {
  Rows rows;
  std::map<std::string, size_t> index;
  for (const auto& [v, n] : a.Counts()) AddRow(rows, index, a.Label(v), n, true);
  // Values that the histogram does not hold one by one share a single row, added only when there
  // are some, so an empty histogram gives no rows.
  if (a.other) AddRow(rows, index, "(other values)", a.other, true);
  for (const auto& [v, n] : b.Counts()) AddRow(rows, index, b.Label(v), n, false);
  if (b.other) AddRow(rows, index, "(other values)", b.other, false);
  return rows;
}

bool Differ(const Rows& rows) {
  for (const auto& r : rows)
    if (r.second.a != r.second.b) return true;
  return false;
}

// A frame whose counters differ: its place in the logs, the number each log gives it, and both
// sets of counters.
struct FrameDiff {
  uint64_t index = 0;  // from 1
  uint64_t numberA = 0, numberB = 0;
  Summary::Point a, b;
};

// Everything the text and JSON printers need, so that neither has to go back to the logs. `agree`
// starts true and is settled at the end of Compare.
struct Result {
  Rows kinds;
  std::vector<std::pair<std::string, Rows>> histograms;
  uint64_t framesA = 0, framesB = 0, framesDiffering = 0;
  std::vector<FrameDiff> shown;
  Rows totals;
  bool agree = true;
};

std::string Change(const Pair& p) {
  if (p.a == p.b) return "";
  // The counts are unsigned, so B - A would wrap when B is smaller; the subtraction is done in
  // double. From 200 to 250 gives "+50 (+25.0%)", from 200 to 150 "-50 (-25.0%)".
  const double d = double(p.b) - double(p.a);
  // No percentage can be formed from a base of 0: 0 to 7 gives just "+7".
  if (p.a == 0) return fmt::format("{:+.0f}", d);
  return fmt::format("{:+.0f} ({:+.1f}%)", d, 100.0 * d / double(p.a));
}

void TextRows(Output& out, const std::string& title, const Rows& rows) {
  auto to = std::back_inserter(out.buf());
  fmt::format_to(to, "\n{:<34} {:>12} {:>12}\n", title, "A", "B");
  for (const auto& [name, p] : rows)
    fmt::format_to(to, "  {:<32} {:>12} {:>12}  {}\n", Printable(name), p.a, p.b, Change(p));
}

void PrintText(Output& out, const std::string& pathA, const std::string& pathB, const Result& r) {
  // `to` appends to the same buffer that out.Put and TextRows write to, so the calls can be mixed
  // and the text keeps their order.
  auto to = std::back_inserter(out.buf());
  fmt::format_to(to, "A: {}\nB: {}\n", Printable(pathA), Printable(pathB));
  TextRows(out, "Records and elements by kind", r.kinds);
  TextRows(out, "Frames", {{"frames", Pair{r.framesA, r.framesB}}});
  TextRows(out, "Per frame, in all frames", r.totals);
  // Only frames present in both logs can be compared; with 10 in A and 12 in B, the line says "of
  // 10" and adds "2 frames only in B".
  const uint64_t common = std::min(r.framesA, r.framesB);
  fmt::format_to(to, "\nFrames that differ: {} of {}", r.framesDiffering, common);
  if (r.framesA != r.framesB)
    fmt::format_to(to, " (and {} frames only in {})", r.framesA > r.framesB ? r.framesA - r.framesB : r.framesB - r.framesA,
                   r.framesA > r.framesB ? "A" : "B");
  out.Put('\n');
  for (const FrameDiff& f : r.shown) {
    fmt::format_to(to, "  frame {}", f.index);
    if (f.numberA == f.numberB) fmt::format_to(to, " (number {}):", f.numberA);
    else fmt::format_to(to, " (number {} in A, {} in B):", f.numberA, f.numberB);
    bool first = true;
    for (size_t i = 0; i < Summary::kCounters; ++i) {
      // Only the counters that changed are listed, separated by commas, for example "name 3 -> 5".
      if (f.a.sums[i] == f.b.sums[i]) continue;
      fmt::format_to(to, "{} {} {} -> {}", first ? "" : ",", Summary::kCounterNames[i], f.a.sums[i], f.b.sums[i]);
      first = false;
    }
    out.Put('\n');
  }
  if (r.framesDiffering > r.shown.size())
    fmt::format_to(to, "  ... {} more frames differ\n", r.framesDiffering - r.shown.size());
  for (const auto& [title, rows] : r.histograms)
    if (!rows.empty()) TextRows(out, title, rows);
  fmt::format_to(to, "\n{}\n", r.agree ? "The logs agree." : "The logs differ.");
}

// Writes the rows as an array of objects; `key` names the label's member, "name" or "label".
// Doubled braces are fmt's escape for a single one.
void JsonRows(Output& out, const Rows& rows, const char* key) {
  out.Put('[');
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out.Put(',');
    fmt::format_to(std::back_inserter(out.buf()), "{{\"{}\":", key);
    AppendJsonString(out, rows[i].first);
    fmt::format_to(std::back_inserter(out.buf()), ",\"a\":{},\"b\":{}}}", rows[i].second.a, rows[i].second.b);
  }
  out.Put(']');
}

void JsonCounts(Output& out, const Summary::Point& p) {
  out.Put('{');
  for (size_t i = 0; i < Summary::kCounters; ++i)
    fmt::format_to(std::back_inserter(out.buf()), "{}\"{}\":{}", i ? "," : "", Summary::kCounterNames[i], p.sums[i]);
  out.Put('}');
}

// Writes one object and ends it with a newline. RunDiffRuns strips that last character when it
// nests the object, so the newline has to stay the final byte.
void PrintJson(Output& out, const std::string& pathA, const std::string& pathB, const Result& r) {
  auto to = std::back_inserter(out.buf());
  out.Append("{\"a\":");
  AppendJsonString(out, pathA);
  out.Append(",\"b\":");
  AppendJsonString(out, pathB);
  fmt::format_to(to, ",\"agree\":{},\"kinds\":", r.agree ? "true" : "false");
  JsonRows(out, r.kinds, "name");
  fmt::format_to(to, ",\"frames\":{{\"a\":{},\"b\":{},\"differing\":{},\"totals\":", r.framesA, r.framesB,
                 r.framesDiffering);
  JsonRows(out, r.totals, "name");
  out.Append(",\"differ\":[");
  for (size_t i = 0; i < r.shown.size(); ++i) {
    const FrameDiff& f = r.shown[i];
    fmt::format_to(to, "{}{{\"frame\":{},\"numberA\":{},\"numberB\":{},\"a\":", i ? "," : "", f.index, f.numberA,
                   f.numberB);
    JsonCounts(out, f.a);
    out.Append(",\"b\":");
    JsonCounts(out, f.b);
    out.Put('}');
  }
  out.Append("]},\"histograms\":[");
  for (size_t i = 0; i < r.histograms.size(); ++i) {
    if (i) out.Put(',');
    out.Append("{\"title\":");
    AppendJsonString(out, r.histograms[i].first);
    out.Append(",\"values\":");
    JsonRows(out, r.histograms[i].second, "label");
    out.Put('}');
  }
  out.Append("]}\n");
}

// Compares two logs into `r`; false when one cannot be opened or decoded.
bool Compare(const std::string& pathA, const std::string& pathB, Result& r) {
  Run a(pathA), b(pathB);
  if (!a.ok() || !b.ok()) return false;
  Summary::Point fa, fb;
  uint64_t na = 0, nb = 0;
  for (;;) {
    // Both logs advance in each pass, even after one of them has ended: the longer one must be
    // read to its end for its frame count and summary to be complete.
    const bool ha = a.NextFrame(&fa, &na);
    const bool hb = b.NextFrame(&fb, &nb);
    if (!ha && !hb) break;
    r.framesA += ha;
    r.framesB += hb;
    // A frame without a partner is not counted as differing; the unequal frame counts make the
    // logs disagree instead. Only the counters are compared, not the frame numbers.
    if (!ha || !hb || fa.sums == fb.sums) continue;
    ++r.framesDiffering;
    // Both logs had a frame in every pass up to this one, so framesA equals framesB and serves as
    // the index from 1: the third pass gives 3.
    if (r.shown.size() < kShownFrames) r.shown.push_back({r.framesA, na, nb, fa, fb});
  }
  // This can be judged only after the loop, since a decoding failure may lie anywhere in the file.
  if (a.bad() || b.bad()) return false;

  const Summary& sa = a.summary();
  const Summary& sb = b.summary();
  r.kinds = KindRows(a, b);
  for (size_t i = 0; i < Summary::kCounters; ++i)
    r.totals.push_back({Summary::kCounterNames[i], Pair{sa.totals()[i], sb.totals()[i]}});
  for (size_t i = 0; i < kHistogramCount; ++i)
    r.histograms.push_back({kHistogramDefs[i].title, HistogramRows(sa.histogram(HistogramId(i)),
                                                                   sb.histogram(HistogramId(i)))});

  // The verdict rests on kinds, frames and histograms. The totals are printed but not tested here.
  r.agree = !Differ(r.kinds) && r.framesA == r.framesB && r.framesDiffering == 0;
  for (const auto& h : r.histograms) r.agree = r.agree && !Differ(h.second);
  return true;
}

}  // namespace

// Returns 0 when the logs agree, 1 when they differ and 2 on an error. A failed write therefore
// gives 2, as 1 would read as a difference. Nothing is printed until the comparison is complete.
int RunDiff(const std::string& pathA, const std::string& pathB, bool json) {
  Result r;
  if (!Compare(pathA, pathB, r)) return 2;
  Output out(stdout);
  if (json) PrintJson(out, pathA, pathB, r);
  else PrintText(out, pathA, pathB, r);
  out.Flush();
  if (!out.ok() || fflush(stdout) != 0) {
    fprintf(stderr, "lum-binlog: cannot write the output: %s\n", strerror(errno));
    return 2;
  }
  return r.agree ? 0 : 1;
}

// The pairs of two runs' logs: the k-th process of A (by process ID) with
// the k-th of B, and within a pair of processes the j-th log of each (in
// the order the process made its contexts: OrderLogs). Logs without a
// process in their names count as one process, after the others.
struct Pairing {
  // Positions in the two lists of logs, A's first; the paths are looked up through them.
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<size_t> onlyA, onlyB;
};

Pairing PairLogs(const std::vector<LogFile>& a, const std::vector<LogFile>& b) {
  auto groups = [](const std::vector<LogFile>& logs) {
    std::vector<std::vector<size_t>> out;
    std::vector<size_t> unnamed;
    for (size_t i = 0; i < logs.size(); ++i) {
      if (!logs[i].named) {
        unnamed.push_back(i);
        continue;
      }
      // Only the group before is checked, so the logs of one process must be adjacent in the list.
      // With process IDs 5, 5, 9 the groups are {0, 1} and {2}.
      if (out.empty() || logs[out.back()[0]].pid != logs[i].pid) out.emplace_back();
      out.back().push_back(i);
    }
    if (!unnamed.empty()) out.push_back(unnamed);
    return out;
  };
  const auto ga = groups(a), gb = groups(b);
  Pairing p;
  // Stands in for the group of a run that has fewer processes, so that all logs of the other run's
  // process end up unpaired.
  const std::vector<size_t> none;
  for (size_t k = 0; k < std::max(ga.size(), gb.size()); ++k) {
    const std::vector<size_t>& la = k < ga.size() ? ga[k] : none;
    const std::vector<size_t>& lb = k < gb.size() ? gb[k] : none;
    // With three logs in A's group and two in B's, the first two are paired and A's third goes to
    // onlyA.
    for (size_t j = 0; j < std::max(la.size(), lb.size()); ++j) {
      if (j < la.size() && j < lb.size()) p.pairs.push_back({la[j], lb[j]});
      else if (j < la.size()) p.onlyA.push_back(la[j]);
      else p.onlyB.push_back(lb[j]);
    }
  }
  return p;
}

int RunDiffRuns(const std::string& dirA, const std::vector<LogFile>& a, const std::string& dirB,
                const std::vector<LogFile>& b, bool json) {
  const Pairing pairing = PairLogs(a, b);
  std::vector<Result> results(pairing.pairs.size());
  // All pairs are compared before any output, so an unreadable log gives status 2 without half a
  // report.
  for (size_t i = 0; i < pairing.pairs.size(); ++i)
    if (!Compare(a[pairing.pairs[i].first].path, b[pairing.pairs[i].second].path, results[i])) return 2;
  // A log without a partner is enough to make the runs differ, even if every pair agrees.
  bool agree = pairing.onlyA.empty() && pairing.onlyB.empty();
  for (const Result& r : results) agree = agree && r.agree;
  Output out(stdout);
  auto to = std::back_inserter(out.buf());
  if (json) {
    out.Append("{\"a\":");
    AppendJsonString(out, dirA);
    out.Append(",\"b\":");
    AppendJsonString(out, dirB);
    fmt::format_to(to, ",\"agree\":{},\"pairs\":[", agree ? "true" : "false");
    for (size_t i = 0; i < results.size(); ++i) {
      if (i) out.Put(',');
      // An Output without a stream gathers the object in memory, where its last byte can still be
      // cut off.
      Output one(nullptr);
      PrintJson(one, a[pairing.pairs[i].first].path, b[pairing.pairs[i].second].path, results[i]);
      out.Append(std::string_view(one.buf().data(), one.buf().size() - 1));  // without its newline
    }
    auto list = [&](const char* key, const std::vector<size_t>& only, const std::vector<LogFile>& logs) {
      // The leading bracket closes the array before: "pairs" on the first call, "onlyA" on the
      // second. The one for "onlyB" is closed after both calls, so the order of calls matters.
      fmt::format_to(to, "],\"{}\":[", key);
      for (size_t i = 0; i < only.size(); ++i) {
        if (i) out.Put(',');
        AppendJsonString(out, logs[only[i]].path);
      }
    };
    list("onlyA", pairing.onlyA, a);
    list("onlyB", pairing.onlyB, b);
    out.Append("]}\n");
  } else {
    fmt::format_to(to, "A: {} ({} logs)\nB: {} ({} logs)\n", Printable(dirA), a.size(), Printable(dirB), b.size());
    fmt::format_to(to, "\nPairs (by process, then in the order each process made its contexts):\n");
    for (size_t i = 0; i < results.size(); ++i)
      fmt::format_to(to, "  {}  {}  {}\n", Printable(a[pairing.pairs[i].first].path),
                     Printable(b[pairing.pairs[i].second].path), results[i].agree ? "agree" : "differ");
    for (size_t i : pairing.onlyA) fmt::format_to(to, "  only in A: {}\n", Printable(a[i].path));
    for (size_t i : pairing.onlyB) fmt::format_to(to, "  only in B: {}\n", Printable(b[i].path));
    for (size_t i = 0; i < results.size(); ++i) {
      fmt::format_to(to, "\n==> pair {} <==\n", i + 1);
      PrintText(out, a[pairing.pairs[i].first].path, b[pairing.pairs[i].second].path, results[i]);
    }
    fmt::format_to(to, "\n{}\n", agree ? "The runs agree." : "The runs differ.");
  }
  out.Flush();
  if (!out.ok() || fflush(stdout) != 0) {
    fprintf(stderr, "lum-binlog: cannot write the output: %s\n", strerror(errno));
    return 2;
  }
  return agree ? 0 : 1;
}

}  // namespace lumlog
