// report: one self-contained HTML page. Debian's Chart.js is built into the
// tool (chartjs_blob.S) and inlined into the page, so the page needs no
// network, no other file and no font but the browser's own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/command.h"
#include "tools/lum-binlog/consumers.h"
#include "tools/lum-binlog/dump.h"
#include "tools/lum-binlog/frame_passes.h"
#include "tools/lum-binlog/frame_view.h"
#include "tools/lum-binlog/jobs.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/output_file.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

// Must end in NUL, since PageEnd makes a std::string of it without a length. C linkage keeps the
// symbol's name plain for the assembly file that defines it.
extern "C" const char lum_chartjs[];

namespace lumlog {
namespace {

// Also the size of Collector's ring of recent items, so raising it costs a copy of more records
// while reading.
constexpr size_t kContextBefore = 3;
constexpr size_t kContextAfter = 3;
// Once this many contexts exist and the last has its lines, Collector::Take stops keeping recent
// items at all.
constexpr size_t kMaxContexts = 25;
// What bounds the page whatever the log holds: a record larger than
// kContextRecordBytes is named in a context, not shown, and a line is cut
// at kContextLineBytes.
constexpr size_t kContextRecordBytes = 64u << 10;
constexpr size_t kContextLineBytes = 4u << 10;

// One error and its neighbours. Each entry of `lines` is one item, whose text may itself span
// several lines, so `focus` counts items and equals the number of items before the error: 3 as a
// rule, fewer near the start of the log.
struct Context {
  std::string reason;
  uint64_t offset = 0;
  std::vector<std::string> lines;  // dump text of the items around the error
  size_t focus = 0;                // index of the error's own line
  // Counts down as Take adds following items; 0 means that the context is closed.
  size_t afterLeft = kContextAfter;
};

// An Output made with null serves here as a buffer in memory, read back at the end. A diagnostic
// gets the form "0x", eight or more digits, two spaces, text, which ContextTable splits again into
// offset and rest.
std::string ItemText(const Item& item) {
  Output out(nullptr);
  if (item.type == Item::kDiagnostic) {
    const Diagnostic& d = *item.diagnostic;
    fmt::format_to(std::back_inserter(out.buf()), "0x{:08x}  {}: {}\n", d.offset,
                   d.level == Diagnostic::kError ? "error" : "warning", d.message);
  } else {
    DumpItem(out, item);
  }
  return std::string(out.buf().data(), out.buf().size());
}

// A line of an error's context, cut at kContextLineBytes (at a character's
// start) and said to be.
std::string ContextLine(std::string text) {
  // A text longer than the limit has a byte at index n, so the loop below may look at it. If a
  // three-byte character occupies bytes 4095 to 4097, byte 4096 is a continuation byte, n steps
  // back to 4095, and the whole character is dropped rather than split.
  if (text.size() <= kContextLineBytes) return text;
  size_t n = kContextLineBytes;
  while (n > 0 && (uint8_t(text[n]) & 0xc0) == 0x80) --n;
  text.resize(n);
  return text + " ... (cut at " + std::to_string(kContextLineBytes) + " bytes)\n";
}

// The context line of a record too large to be shown.
std::string LargeRecordLine(const Item& item) {
  // The text is made from the item's header data alone, without decoding the record again; an item
  // that has no record is shown with "?" as its kind.
  const KindDef* kind = item.record ? item.record->kind : nullptr;
  return fmt::format("0x{:08x}  {}: a record of {} bytes, not shown here (see lum-binlog dump)\n", item.offset,
                     kind ? Visible(kind->name) : "?", item.size);
}

void JsonStringList(Output& out, const std::vector<std::string>& list) {
  out.Put('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.Put(',');
    AppendJsonString(out, list[i]);
  }
  out.Put(']');
}

// PageHead hands this to fmt as an argument, not as the format string, so its braces need no
// doubling.
const char kStyle[] = R"css(
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
.facts td { padding: 0.1em 1em 0.1em 0; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(440px, 1fr)); gap: 1em; }
.chart { background: #fff; border: 1px solid #ddd; padding: 0.5em; height: 300px; position: relative; }
.wide { height: 340px; }
table.counts { border-collapse: collapse; } table.counts td { padding: 0.1em 0.8em; border-bottom: 1px solid #eee; }
table.counts td.n { text-align: right; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
table.context { border-collapse: collapse; background: #fff; border: 1px solid #ddd; font-size: 0.8em; }
table.context td { padding: 0 0.6em; vertical-align: top; } table.context code { white-space: pre; }
table.context td.off { color: #666; font-family: monospace; } table.context tr.focus { background: #ffe3e3; }
.none { color: #777; font-style: italic; }
)css";

// Runs while the page is parsed, so the elements with the data and the canvases must stand before
// it, and Chart.js must have run. Canvases are found by id ("frames", "modes", "hist" and an
// index), and a histogram or mode chart whose canvas RunReport left out is skipped. A point of 4
// frames with a sum of 10 is drawn as 2.5. The run with more points gives the labels, which fit
// the other too because point i covers the same frames in both. lumFrameView is looked up at the
// click, so it may be defined by a later script.
const char kScript[] = R"js(
(function () {
  const data = JSON.parse(document.getElementById('lum-data').textContent);
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  const colours = ['#3366cc', '#dc3912', '#ff9900', '#109618', '#990099', '#0099c6',
                   '#dd4477', '#66aa00', '#b82e2e', '#316395'];
  // Two logs: the second drawn dashed (lines) or lighter (bars), "(B)" in its labels.
  const two = data.runs.length > 1;
  const suffix = (run) => two ? ' (' + run.name + ')' : '';
  const lighter = (c, r) => r ? c + '88' : c;
  const per = data.framesPerPoint;
  const longest = data.runs.reduce((a, r) => r.points.length > a.points.length ? r : a, data.runs[0]);
  // Points are labelled with the frame number of their first frame, as
  // stats and the frame view name frames.
  const labels = longest.points.map(p => p.number);
  // A click on a per-frame chart shows the point's frame in the frame view
  // (the canvas's own listener: Chart.js's options.onClick comes a frame later).
  const pickOn = (chart) => chart.canvas.addEventListener('click', (e) => {
    const hit = chart.getElementsAtEventForMode(e, 'index', { intersect: false }, true);
    if (!hit.length || !window.lumFrameView) return;
    const p = longest.points[hit[0].index];
    window.lumFrameView.point(p.frame, p.frames, p.number);
  });
  const perFrame = (run, i) => run.points.map(p => p.frames ? p.sums[i] / p.frames : 0);
  const frameTitle = per > 1 ? 'frame (each point: mean of ' + per + ' frames)' : 'frame';
  if (longest.points.length) {
    const lines = [];
    // A count that some frame of some run has is shown from the start; the
    // all-zero ones wait in the legend.
    const shown = data.counters.map((_, i) => data.runs.some(run => run.points.some(p => p.sums[i] > 0)));
    data.runs.forEach((run, r) => data.counters.forEach((name, i) => lines.push({
      label: name + ' per frame' + suffix(run), data: perFrame(run, i), borderColor: colours[i],
      backgroundColor: colours[i], borderDash: r ? [6, 4] : [],
      pointRadius: run.points.length > 200 ? 0 : 2, borderWidth: 1.5,
      hidden: !(name === 'draws' || name === 'flushes' || shown[i]),
      yAxisID: name === 'draws' ? 'y' : 'y1' })));
    document.body.setAttribute('data-frame-series', lines.filter(l => !l.hidden).map(l => l.label).join(';'));
    pickOn(new Chart(document.getElementById('frames'), {
      type: 'line',
      data: { labels: labels, datasets: lines },
      // Draws run in the tens or hundreds per frame, the rest in ones: two axes.
      options: { scales: { x: { title: { display: true, text: frameTitle } },
                           y: { beginAtZero: true, title: { display: true, text: 'draws per frame' } },
                           y1: { beginAtZero: true, position: 'right', grid: { drawOnChartArea: false },
                                 title: { display: true, text: 'others per frame' } } } }
    }));
    const bars = [];
    data.runs.forEach((run, r) => data.modeNames.forEach((name, i) => {
      if (!run.points.some(p => p.modes[i] > 0)) return;
      bars.push({ label: name + suffix(run), stack: 'run' + r,
                  data: run.points.map(p => p.frames ? p.modes[i] / p.frames : 0),
                  backgroundColor: lighter(colours[i % colours.length], r) });
    }));
    if (document.getElementById('modes')) pickOn(new Chart(document.getElementById('modes'), {
      type: 'bar',
      data: { labels: labels, datasets: bars },
      options: { scales: { x: { stacked: true, title: { display: true, text: frameTitle } },
                           y: { stacked: true, beginAtZero: true,
                                title: { display: true, text: 'buckets per frame' } } } }
    }));
  }
  data.histograms.forEach((h, k) => {
    const canvas = document.getElementById('hist' + k);
    if (!canvas || !h.labels.length) return;
    new Chart(canvas, {
      type: 'bar',
      data: { labels: h.labels, datasets: data.runs.map((run, r) => ({
        label: two ? run.name : h.title, data: h.counts[r],
        backgroundColor: two ? colours[r ? 2 : 0] : colours[k % colours.length] })) },
      options: { indexAxis: 'y', plugins: { legend: { display: two },
                 title: { display: true, text: h.title } },
                 scales: { x: { beginAtZero: true } } }
    });
  });
  document.body.setAttribute('data-charts-ready', String(Chart.instances ?
      Object.keys(Chart.instances).length : 0));
})();
)js";

}  // namespace

namespace {

// What the page shows of one log.
struct Run {
  std::string path;
  std::string name;  // "A", "B"; empty for a single log
  Summary summary;
  std::vector<Context> contexts;
  std::vector<std::pair<std::string, uint64_t>> kinds;
  // Filled by RunReport after all logs are read, since the scale depends on the coarsest of them.
  std::vector<Summary::Point> points;  // at the page's frames per point
  uint64_t position = 0;
  // Ready for the "File" row: "complete", or where and how the log stopped being readable.
  std::string state;
  // This log's part of the exit status; RunReport returns the highest of them.
  int status = 0;
  // The frame view: which frames the page holds, with their passes
  // (frame_view.h); `other` the frames the other log's page holds, held
  // here too.
  std::unique_ptr<FrameHolder> frames;
  std::set<uint64_t> other;
  // Frame indexes, not the numbers shown to the user: the next log's `other` is copied from this
  // set.
  std::set<uint64_t> heldIndexes;  // at the end, what the page holds
  std::string frameData;           // this log's part of the page's frame data
  // Kept to the end: the summary's names point into the reader's schema.
  std::unique_ptr<Pipeline> pipe;
};

// The items of a log into its run: the summary, and each error with the
// items around it.
class Collector : public Consumer {
 public:
  // Keeps a reference, so the Run must stay in place while the log is read. run.frames must be set
  // before the pipeline starts, as Prepare and Take use it unchecked.
  explicit Collector(Run& run) : run_(run) {}
  // Has to come before the first Take, which goes through reader_ without a test for null.
  void Prepare(Reader& reader) {
    reader_ = &reader;
    // Only what the summary and the frame passes read is decoded; a record
    // shown in context is decoded again whole.
    reader.ReadValuesOf(Summary::ReadsValuesOf);
    run_.frames->Prepare(reader);
  }
  void Take(const Item& item);
  void End(const Reader& reader) {
    Summary& summary = run_.summary;
    // The summary is finished before its counts are read below. The texts taken from the reader
    // here are copies, made while it stands at the end of the log.
    summary.Finish();
    run_.frames->End();
    run_.status = Status(reader, false);
    run_.position = reader.position();
    run_.kinds = summary.KindCounts(reader.schema());
    run_.state = reader.truncated() ? "cut short at " + OffsetText(reader.problemOffset())
                 : reader.failed()  ? "invalid at " + OffsetText(reader.problemOffset())
                                    : "complete";
  }

 private:
  // The last items before the current one, kept as their bytes (records) or
  // text (diagnostics): an error's context is decoded and formatted only
  // when there is one.
  struct Recent {
    // Tells which members count: true, and the item is decoded again from its bytes; false, and
    // `text` is shown as it is. Take also sets it to false for a record over kContextRecordBytes,
    // whose bytes are not kept.
    bool record = false;
    uint64_t offset = 0;
    // A record's bytes, decoded again when shown: most fit `small`, which
    // costs no more than a copy of them (this runs for every record).
    size_t size = 0;
    char small[64];
    std::string big;
    std::string text;  // a diagnostic's
    // Take chooses the buffer by the same test, and the two must agree: 64 bytes lie in `small`,
    // 65 in `big`.
    const uint8_t* bytes() const {
      return reinterpret_cast<const uint8_t*>(size <= sizeof small ? small : big.data());
    }
  };
  Run& run_;
  Reader* reader_ = nullptr;
  // A ring: recentNext_ is the slot written next, and recentCount_ grows to kContextBefore and
  // stays there. Once the ring is full, the slot written next is also the oldest.
  std::array<Recent, kContextBefore> recent_;
  size_t recentCount_ = 0, recentNext_ = 0;
};

// Counts the item, adds its line to the contexts still open, opens a new one if the item is an
// error, and last stores the item as a possible neighbour of a later error. Formatting is left
// until a context needs it, because this runs for each record of the log.
void Collector::Take(const Item& item) {
  Reader& reader = *reader_;
  Summary& summary = run_.summary;
  std::vector<Context>& contexts = run_.contexts;
  auto& recent = recent_;
  size_t& recentCount = recentCount_;
  size_t& recentNext = recentNext_;
  if (item.type != Item::kRecord && item.type != Item::kDiagnostic) return;
  // A non-null reason marks the item as an error to show. The summary and the frame holder get the
  // item before the early return below, so that counts stay complete after the contexts have run
  // out.
  const char* reason = summary.Add(item);
  run_.frames->Take(item);
  // Looking at the last context is enough: it opened latest, so it is the last to close.
  const bool open = !contexts.empty() && contexts.back().afterLeft > 0;
  const bool opens = reason && contexts.size() < kMaxContexts;
  if (!open && contexts.size() >= kMaxContexts) return;  // nothing more will be shown
  std::string text;
  if (open || opens) {
    // The item passed in may lack values, as Prepare limited what is decoded, so a record is
    // decoded afresh from its bytes. Its size is tested first, to spare that work for one that
    // would not be shown. When decoding fails, a line is still made: `focus` relies on one entry
    // per item.
    Item whole;
    if (item.type != Item::kRecord) text = ContextLine(ItemText(item));
    else if (item.size > kContextRecordBytes) text = LargeRecordLine(item);
    else if (reader.Redecode(item.bytes, size_t(item.size), item.offset, &whole)) text = ContextLine(ItemText(whole));
    else text = fmt::format("0x{:08x}  (a record that cannot be decoded again)\n", item.offset);
  }
  // The contexts still taking lines are the last ones (they close in the
  // order they opened).
  for (size_t k = contexts.size(); k > 0 && contexts[k - 1].afterLeft > 0; --k) {
    // Two errors close together overlap: with errors at items 10 and 12, the context of 10 takes
    // items 11, 12 and 13, and item 12 is also the focus of its own. The new context is added
    // after this loop, or it would receive its own error's line twice.
    Context& c = contexts[k - 1];
    c.lines.push_back(text);
    --c.afterLeft;
  }
  if (opens) {
    Context c;
    c.reason = reason;
    c.offset = item.offset;
    // Oldest first. With the ring full and recentNext at 1 the slots are 1, 2, 0; with two items
    // stored and recentNext at 2 they are 0, 1. Adding kContextBefore before the subtraction keeps
    // the unsigned sum from going below zero.
    for (size_t k = 0; k < recentCount; ++k) {
      const Recent& r = recent[(recentNext + kContextBefore - recentCount + k) % kContextBefore];
      if (!r.record) {
        c.lines.push_back(r.text);
        continue;
      }
      Item again;
      if (reader.Redecode(r.bytes(), r.size, r.offset, &again))
        c.lines.push_back(ContextLine(ItemText(again)));
      else
        c.lines.push_back(fmt::format("0x{:08x}  (a record that cannot be decoded again)\n", r.offset));
    }
    // Taken before the error's own line is added, so it is that line's index: 0 when the error is
    // the first item.
    c.focus = c.lines.size();
    // Copied, not moved: the ring takes the same text below when the item is a diagnostic.
    c.lines.push_back(text);
    contexts.push_back(std::move(c));
  }
  // Stored after the new context has read the ring. Earlier, the error would appear among its own
  // preceding items and push out the oldest of them.
  Recent& r = recent[recentNext];
  recentNext = (recentNext + 1) % kContextBefore;
  recentCount = std::min(recentCount + 1, kContextBefore);
  r.record = item.type == Item::kRecord && item.size <= kContextRecordBytes;
  r.offset = item.offset;
  if (item.type == Item::kRecord && !r.record) {
    r.text = LargeRecordLine(item);
  } else if (r.record) {
    // The bytes are copied because the reader's input behind the current item may be given back as
    // decoding moves on.
    r.size = size_t(item.size);
    if (r.size <= sizeof r.small) memcpy(r.small, item.bytes, r.size);
    else r.big.assign(reinterpret_cast<const char*>(item.bytes), r.size);
  } else {
    // `text` is empty when no context was open or opening, and a diagnostic is then formatted
    // here, since it has no bytes to decode later. Otherwise the line made above is used again.
    r.text = text.empty() ? ContextLine(ItemText(item)) : text;
  }
}

// Reads the log into `run`; false when it cannot be opened or was cut
// while it was read.
bool Collect(Run& run, const FrameRange& range) {
  // Owned by the run rather than by this function, because the summary is still read long after,
  // when the page is written.
  run.pipe = std::make_unique<Pipeline>(run.path, ReadOptions{});
  if (!run.pipe->ok()) return false;
  run.frames = std::make_unique<FrameHolder>(range, run.other, run.summary);
  Collector collector(run);
  run.pipe->Run(collector);
  // A log that was cut while being read gives no page at all: RunReport returns 1 on false, even
  // though the items before the cut were collected.
  return !run.pipe->shrank();
}

// What the page holds of the frames the chooser kept: by rank (frames asked
// for, then the first and last, the outliers, ...), each whole while the
// frame data stays within kFrameDataBytes, a frame of more than kFrameBytes
// never. Into run.frameData (JSON) and run.heldIndexes; what was left out
// is said on the page, and of frames asked for on standard error too.
void HoldFrames(Run& run, const FrameRange& range) {
  // These pointers, like `chooser` below, refer into run.frames, which must therefore live until
  // the JSON is finished; it is reset as the last step.
  std::vector<const FramePasses*> kept;
  for (const auto& [index, f] : run.frames->frames()) kept.push_back(&f);
  const FrameChooser& chooser = run.frames->chooser();
  // `json`, `why` and `in` are indexed like `kept`, while `order` lists positions in it by rank.
  std::vector<std::string> json(kept.size());
  std::vector<uint64_t> why(kept.size());
  std::vector<size_t> order;
  for (size_t i = 0; i < kept.size(); ++i) {
    // A frame with no reason left (0) is not considered for the page, though the holder still has
    // its passes.
    why[i] = chooser.Why(kept[i]->index);
    if (why[i]) order.push_back(i);
  }
  // Stable, so that frames of equal rank keep the order they have in `kept`.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return FrameChooser::Rank(why[a]) < FrameChooser::Rank(why[b]); });
  size_t total = 0, tooLarge = 0, noRoom = 0;
  uint64_t firstTooLarge = 0;
  std::vector<bool> in(kept.size());
  // A frame that does not fit is passed over, and a smaller one of lower rank may still get in.
  // With a budget of 100 and sizes 60, 50 and 30, the first and third are held, `total` is 90 and
  // noRoom is 1.
  for (size_t i : order) {
    Output out(nullptr);
    WriteFrameJson(out, *kept[i]);
    const size_t n = out.buf().size();
    // Tested before the budget, so a frame over its own limit is counted in tooLarge and not in
    // noRoom, and the page gives the right cause. The number remembered is that of the first such
    // frame by rank, which need not be the earliest in the log.
    if (n > kFrameBytes) {
      if (!tooLarge++) firstTooLarge = kept[i]->number;
      continue;
    }
    if (total + n > kFrameDataBytes) {
      ++noRoom;
      continue;
    }
    total += n;
    json[i].assign(out.buf().data(), n);
    in[i] = true;
  }
  const Summary& summary = run.summary;
  Output d(nullptr);
  d.Append("{\"name\":");
  AppendJsonString(d, run.name);
  d.Append(",\"path\":");
  AppendJsonString(d, run.path);
  d.Append(",\"frameCount\":");
  d.Number(summary.frames());
  d.Append(",\"firstNumber\":");
  // A log without frames has no points to take a number from, so 0 stands in.
  d.Number(summary.points().empty() ? 0 : summary.points()[0].firstNumber);
  d.Append(",\"lastNumber\":");
  d.Number(summary.lastFrameNumber());
  d.Append(",\"bytes\":");
  d.Number(total);
  d.Append(",\"held\":[");
  bool first = true;
  // Written in the order of `kept`, not by rank. The loop for "data" below skips by the same `in`
  // flags, so entry i of "held" describes entry i of "data"; a change to one loop must be made to
  // the other.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!in[i]) continue;
    if (!first) d.Put(',');
    first = false;
    run.heldIndexes.insert(kept[i]->index);
    d.Append("{\"frame\":");
    d.Number(kept[i]->number);
    d.Append(",\"index\":");
    d.Number(kept[i]->index);
    d.Append(",\"why\":");
    JsonStringList(d, FrameChooser::Reasons(why[i]));
    d.Put('}');
  }
  d.Append("],\"data\":[");
  first = true;
  // Swapping with an empty string frees each frame's JSON as soon as it is copied; clear() could
  // keep the memory allocated.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!in[i]) continue;
    if (!first) d.Put(',');
    first = false;
    d.Append(json[i]);
    std::string().swap(json[i]);  // (the page's peak memory)
  }
  d.Append("],\"outliers\":[");
  // An outlier the holder no longer has is named by its index, as its number is not at hand.
  auto numberOf = [&](uint64_t index) {
    auto it = run.frames->frames().find(index);
    return it == run.frames->frames().end() ? index : it->second.number;
  };
  // The test of frames() leaves the list empty for a log without frames, and so keeps the mean
  // below from dividing by zero. Position k means the same counter in the outliers, the names and
  // the totals.
  for (size_t k = 0; summary.frames() && k < Summary::kCounters; ++k) {
    const FrameChooser::Outlier& o = chooser.outliers()[k];
    if (k) d.Put(',');
    d.Append("{\"metric\":");
    AppendJsonString(d, Summary::kCounterNames[k]);
    fmt::format_to(std::back_inserter(d.buf()), ",\"min\":{},\"minFrame\":{},\"mean\":{},\"max\":{},\"maxFrame\":{}}}",
                   o.min, numberOf(o.minIndex), double(summary.totals()[k]) / double(summary.frames()), o.max,
                   numberOf(o.maxIndex));
  }
  d.Append("],\"note\":");
  // Each part but the last ends in a space, so that those that apply read as one text. Nothing
  // left out gives an empty string, still written, so the key is present in either case.
  std::string note;
  if (tooLarge)
    note += fmt::format("{} frames (the first: frame {}) have more than the {} KiB of passes one frame may take on "
                        "the page, and are not held. ", tooLarge, firstTooLarge, kFrameBytes >> 10);
  if (noRoom) note += fmt::format("{} more frames chosen did not fit in the budget. ", noRoom);
  if (run.frames->cutFrames())
    note += fmt::format("{} frames held had more pass records than the page takes of a frame ({} MiB): their "
                        "last passes are left out. ", run.frames->cutFrames(), FramePassCollector::kMaxFrameBytes >> 20);
  // Said on standard error as well because the user named these frames, unlike those the chooser
  // picked by itself.
  if (chooser.rangeCut()) {
    const std::string cut = fmt::format("Frames {} to {} of those asked for (--frames {}-{}) are not held: their "
                                        "passes would pass the page's {} MiB of frame data.",
                                        chooser.rangeCutAt(), range.last, range.first, range.last,
                                        kFrameDataBytes >> 20);
    note += cut;
    fprintf(stderr, "lum-binlog: report: %s: %s\n", run.path.c_str(), cut.c_str());
  }
  AppendJsonString(d, note);
  d.Put('}');
  run.frameData.assign(d.buf().data(), d.buf().size());
  // The frames' passes are written: what the holder kept can go.
  run.frames.reset();
}

// The points of a run at `framesPerPoint` (a power-of-two multiple of the
// run's own): each merges consecutive points, so that point i of every run
// covers the same frames.
std::vector<Summary::Point> PointsAt(const Summary& s, uint64_t framesPerPoint) {
  std::vector<Summary::Point> out;
  // A run at 4 frames per point on a page at 16 gives a group of 4: points 0, 4, 8 open a new one,
  // and the three after each are added to it. framesPerPoint must not be below the run's own, or
  // `group` would be 0 and the remainder below undefined.
  const uint64_t group = framesPerPoint / s.framesPerPoint();
  for (size_t i = 0; i < s.points().size(); ++i) {
    const Summary::Point& p = s.points()[i];
    // True for i = 0, so out.back() below has a point to refer to.
    if (i % group == 0) {
      out.push_back(p);
      continue;
    }
    // The merged point keeps the first frame and number of the one that opened it. Sums and frames
    // are added, not averaged; the script divides them, so a last group that is not full still
    // shows a true mean.
    Summary::Point& q = out.back();
    q.frames += p.frames;
    for (size_t k = 0; k < q.sums.size(); ++k) q.sums[k] += p.sums[k];
    for (size_t k = 0; k < q.modes.size(); ++k) q.modes[k] += p.modes[k];
  }
  return out;
}

// "frame" is the index of the point's first frame and "number" the one shown to the user. The
// scripts match sums[k] and modes[k] to the lists of names by position alone, so these must be
// written in the order of those lists.
void JsonPoints(Output& data, const std::vector<Summary::Point>& points) {
  data.Put('[');
  for (size_t i = 0; i < points.size(); ++i) {
    const Summary::Point& p = points[i];
    if (i) data.Put(',');
    data.Append("{\"frame\":");
    data.Number(p.firstFrame);
    data.Append(",\"number\":");
    data.Number(p.firstNumber);
    data.Append(",\"frames\":");
    data.Number(p.frames);
    data.Append(",\"sums\":[");
    for (size_t k = 0; k < p.sums.size(); ++k) {
      if (k) data.Put(',');
      data.Number(p.sums[k]);
    }
    data.Append("],\"modes\":[");
    for (size_t k = 0; k < p.modes.size(); ++k) {
      if (k) data.Put(',');
      data.Number(p.modes[k]);
    }
    data.Append("]}");
  }
  data.Put(']');
}

// One histogram of every run over the same labels, in the first run's order
// of values and then the others' new labels.
void JsonHistograms(Output& out, const std::vector<const Histogram*>& hs) {
  std::vector<std::string> labels;
  std::map<std::string, size_t> index;
  std::vector<std::map<size_t, uint64_t>> counts(hs.size());
  for (size_t r = 0; r < hs.size(); ++r) {
    auto add = [&](const std::string& label, uint64_t n) {
      auto it = index.find(label);
      if (it == index.end()) {
        it = index.emplace(label, labels.size()).first;
        labels.push_back(label);
      }
      // Added rather than set: two values of one run that share a label end up in one bar.
      counts[r][it->second] += n;
    };
    for (const auto& [v, n] : hs[r]->Counts()) add(hs[r]->Label(v), n);
    if (hs[r]->other) add("(other)", hs[r]->other);
  }
  out.Append("{\"title\":");
  // Takes the title from the first run, so `hs` must hold at least one histogram.
  AppendJsonString(out, hs[0]->title);
  out.Append(",\"labels\":");
  JsonStringList(out, labels);
  out.Append(",\"counts\":[");
  for (size_t r = 0; r < hs.size(); ++r) {
    if (r) out.Put(',');
    out.Put('[');
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i) out.Put(',');
      // A label this run did not have is written as 0, so that each row is as long as the list of
      // labels.
      auto it = counts[r].find(i);
      out.Number(it == counts[r].end() ? 0 : it->second);
    }
    out.Put(']');
  }
  out.Append("]}");
}

void ContextTable(Output& page, const Run& run) {
  // Appends to the same buffer as page.Append, so the two can be mixed and the output keeps the
  // order of the calls.
  auto to = std::back_inserter(page.buf());
  if (run.contexts.empty()) page.Append("<p class=\"none\">No errors.</p>\n");
  for (const Context& c : run.contexts) {
    fmt::format_to(to, "<h3>{} at {}</h3>\n<div class=\"scroll\"><table class=\"context\">\n", Html(c.reason),
                   Html(OffsetText(c.offset)));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // One row per dump line: its offset (none for an array's heading) and
      // the rest; the error's own item is marked.
      std::string_view text = c.lines[i];
      size_t start = 0;
      while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // The last line may lack a newline; `start` then becomes size + 1, which ends the loop.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        std::string_view offset;
        // "0x00001234  Swap" splits into the ten characters of the offset and, after two spaces,
        // "Swap". A line without an offset loses the same 12 columns, or its whole length if
        // shorter, which keeps the rows aligned.
        if (line.size() > 12 && line.substr(0, 2) == "0x") {
          offset = line.substr(0, 10);
          line.remove_prefix(12);
        } else {
          line.remove_prefix(std::min(line.size(), size_t(12)));
        }
        fmt::format_to(to, "<tr{}><td class=\"off\">{}</td><td><code>{}</code></td></tr>\n",
                       i == c.focus ? " class=\"focus\"" : "", Html(offset), Html(line));
      }
    }
    page.Append("</table></div>\n");
  }
  if (run.contexts.size() >= kMaxContexts)
    fmt::format_to(to, "<p class=\"none\">Only the first {} errors are shown.</p>\n", kMaxContexts);
}

// The page's head and its <h1>, for one, two or many logs.
void PageHead(Output& page, const std::string& title) {
  auto to = std::back_inserter(page.buf());
  // The error listener goes into the head, ahead of the other scripts, so that a failure in the
  // chart library or in the page's own script is recorded too.
  page.Append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n");
  fmt::format_to(to, "<title>Binary log report: {}</title>\n<style>{}{}</style>\n", Html(title), kStyle,
                 kFrameViewStyle);
  // Script errors are kept on the page, for whoever checks it headless.
  page.Append("<script>window.addEventListener('error', function (e) {\n"
              "  var el = document.documentElement;\n"
              "  el.setAttribute('data-script-errors', (el.getAttribute('data-script-errors') || '') +\n"
              "                  e.message + ';');\n});</script>\n</head><body>\n");
  fmt::format_to(to, "<h1>Binary log report: {}</h1>\n", Html(title));
}

// The page's end: the chart library and the page's own scripts.
void PageEnd(Output& page, const char* script, const char* more = nullptr) {
  // The library comes first, since the page's script uses Chart as soon as it runs. Each script
  // has its own element, so an error in one does not stop the next. `script` and `more` are
  // inserted unchanged and so must not contain a closing script tag.
  page.Append("<script>\n");
  // The library's own text never closes the element, but make sure of it.
  std::string chart(lum_chartjs);
  // The HTML parser ends a script at "</script" even inside a JavaScript string. There "<\/" means
  // the same as "</", so the replacement hides the tag without changing the string's value.
  for (size_t at = 0; (at = chart.find("</script", at)) != std::string::npos; at += 2)
    chart.replace(at, 2, "<\\/");
  page.Append(chart);
  page.Append("\n</script>\n<script>");
  page.Append(script);
  if (more) {
    page.Append("</script>\n<script>");
    page.Append(more);
  }
  page.Append("</script>\n</body></html>\n");
}

// The page to its file; 0, or 1 when it cannot be written.
// (Under a temporary name, renamed at the end: OutputFile.)
int WritePage(const std::string& htmlPath, Output& page) {
  // Stops at the first step that fails, so a page written in part is not committed.
  OutputFile file(htmlPath);
  if (!file.Open() || !file.Write(page.buf().data(), page.buf().size()) || !file.Commit()) return 1;
  return 0;
}

}  // namespace

// Returns 2 when the page would overwrite a log, 1 when a log cannot be read or the page cannot be
// written, and otherwise the highest status of the logs. The checks come first so that an input is
// not replaced by the report on it.
int RunReport(const std::vector<std::string>& logPaths, const std::string& htmlPath, const FrameRange& range) {
  if (OutputIsAnInput(htmlPath, logPaths)) return 2;
  // Given its full size at once: growing it later would move the runs while objects made for
  // reading refer to them.
  std::vector<Run> runs(logPaths.size());
  int status = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].path = logPaths[i];
    // The name stays empty for a single log.
    if (runs.size() > 1) runs[i].name = std::string(1, char('A' + i));
    // The second log holds the first one's frames too, so that the same
    // frame of both is side by side.
    if (i) runs[i].other = runs[i - 1].heldIndexes;
    if (!Collect(runs[i], range)) return 1;
    // Has to finish before the next log is collected, since it fills the heldIndexes that become
    // that log's `other`.
    HoldFrames(runs[i], range);
    status = std::max(status, runs[i].status);
  }
  // A point cannot be split again, so the coarsest scale is used for every log: with runs at 1 and
  // 8 frames per point the page has 8, and the first run's points are merged in eights.
  uint64_t framesPerPoint = 1;
  for (const Run& r : runs) framesPerPoint = std::max(framesPerPoint, r.summary.framesPerPoint());
  for (Run& r : runs) r.points = PointsAt(r.summary, framesPerPoint);
  const Summary& first = runs[0].summary;
  bool anyPoints = false, anyModes = false;
  for (const Run& r : runs) {
    anyPoints = anyPoints || !r.points.empty();
    anyModes = anyModes || r.summary.renderModes().total;
  }

  // The data behind the charts.
  Output data(nullptr);
  data.Append("{\"framesPerPoint\":");
  data.Number(framesPerPoint);
  data.Append(",\"counters\":");
  JsonStringList(data, std::vector<std::string>(std::begin(Summary::kCounterNames),
                                                std::end(Summary::kCounterNames)));
  // Names come from the first log's enumeration. A value it does not name, or a log without the
  // enumeration, gives "mode 5" and the like, so the list has the same length in each case.
  std::vector<std::string> modeNames;
  for (size_t i = 0; i < Summary::kModes; ++i) {
    const EnumDef* e = first.renderModes().names;
    modeNames.push_back(e && i < e->values.size() ? e->values[i] : "mode " + std::to_string(i));
  }
  modeNames.push_back("other modes");
  data.Append(",\"modeNames\":");
  JsonStringList(data, modeNames);
  data.Append(",\"runs\":[");
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i) data.Put(',');
    data.Append("{\"name\":");
    AppendJsonString(data, runs[i].name);
    data.Append(",\"points\":");
    JsonPoints(data, runs[i].points);
    data.Put('}');
  }
  data.Append("],\"histograms\":[");
  // Empty histograms are written as well: the script finds the canvas by this index, which would
  // shift if one were left out here.
  for (size_t h = 0; h < kHistogramCount; ++h) {
    if (h) data.Put(',');
    std::vector<const Histogram*> hs;
    for (const Run& r : runs) hs.push_back(&r.summary.histogram(HistogramId(h)));
    JsonHistograms(data, hs);
  }
  data.Append("]}");

  Output page(nullptr);
  auto to = std::back_inserter(page.buf());
  std::string title;
  for (const Run& r : runs) title += (title.empty() ? "" : " and ") + r.path;
  PageHead(page, title);
  page.Append("<table class=\"facts\">\n");
  // One row with a cell for each log. `value` must return text fit for HTML, as it is inserted
  // unchanged: the rows showing a path or a state escape it themselves, and numbers need no
  // escaping.
  auto fact = [&](const char* what, auto value) {
    fmt::format_to(to, "<tr><td>{}</td>", what);
    for (const Run& r : runs) fmt::format_to(to, "<td>{}</td>", value(r));
    page.Append("</tr>\n");
  };
  if (runs.size() > 1) fact("Log", [](const Run& r) { return Html(r.name + ": " + r.path); });
  fact("Bytes decoded", [](const Run& r) { return std::to_string(r.position); });
  fact("Records", [](const Run& r) { return std::to_string(r.summary.records()); });
  fact("Frames", [](const Run& r) { return std::to_string(r.summary.frames()); });
  fact("File", [](const Run& r) { return Html(r.state); });
  page.Append("</table>\n");

  page.Append("<h2>Frames</h2>\n<div class=\"grid\">\n");
  if (!anyPoints) {
    page.Append("<p class=\"none\">No frames: the file has no \"Swap\" or \"EndFrame\" records.</p>\n");
  } else {
    page.Append("<div class=\"chart wide\"><canvas id=\"frames\" aria-label=\"Per-frame counts\"></canvas></div>\n");
    if (anyModes)
      page.Append("<div class=\"chart wide\"><canvas id=\"modes\" aria-label=\"Bucket render modes per frame\"></canvas></div>\n");
  }
  page.Append("</div>\n");
  if (anyPoints) {
    page.Append("<h2>Frame view</h2>\n<div id=\"frame-view\">\n<div class=\"frame-controls\">"
                "<button id=\"frame-prev\" title=\"The previous frame this page holds\">previous</button> "
                "<label>Frame <input id=\"frame-number\" type=\"number\" min=\"0\"></label> "
                "<button id=\"frame-next\" title=\"The next frame this page holds\">next</button> "
                "<span class=\"none\">or click a point of a per-frame chart, or a frame below</span></div>\n"
                "<div id=\"frame-held\"></div>\n<div id=\"frame-outliers\"></div>\n"
                "<div id=\"frame-panes\" class=\"panes\"></div>\n</div>\n");
  }
  page.Append("<h2>Histograms</h2>\n<div class=\"grid\">\n");
  bool anyHistogram = false;
  for (size_t i = 0; i < kHistogramCount; ++i) {
    const HistogramId id = HistogramId(i);
    // Without values in any log the canvas is left out, and the script passes over an index whose
    // canvas it does not find.
    bool any = false;
    for (const Run& r : runs) any = any || r.summary.histogram(id).total;
    if (!any) continue;
    anyHistogram = true;
    const std::string label = Html(kHistogramDefs[i].title);
    fmt::format_to(to, "<div class=\"chart\"><canvas id=\"hist{}\" aria-label=\"{}\"></canvas></div>\n", i,
                   label);
  }
  if (!anyHistogram) page.Append("<p class=\"none\">No flushes, buckets or KHR messages.</p>\n");
  page.Append("</div>\n<h2>Records by kind</h2>\n<table class=\"counts\">\n");
  // Kinds by name, in the first log's order, then the others' new ones.
  std::vector<std::string> kindNames;
  std::map<std::string, std::vector<uint64_t>> kindCounts;
  for (size_t r = 0; r < runs.size(); ++r)
    for (const auto& [name, n] : runs[r].kinds) {
      // An empty vector marks a name not met before. It is then sized for all runs with zeros, so
      // a kind that one log lacks shows 0 there.
      auto& v = kindCounts[name];
      if (v.empty()) {
        v.resize(runs.size());
        kindNames.push_back(name);
      }
      // Added, because a log may define two kinds of the same name under different ids.
      v[r] += n;
    }
  if (runs.size() > 1) {
    page.Append("<tr><td></td>");
    for (const Run& r : runs) fmt::format_to(to, "<td class=\"n\">{}</td>", Html(r.name));
    page.Append("</tr>\n");
  }
  for (const std::string& name : kindNames) {
    fmt::format_to(to, "<tr><td>{}</td>", Html(name));
    for (uint64_t n : kindCounts[name]) fmt::format_to(to, "<td class=\"n\">{}</td>", n);
    page.Append("</tr>\n");
  }
  page.Append("</table>\n");

  for (const Run& r : runs) {
    if (runs.size() > 1) fmt::format_to(to, "<h2>Errors in context: {}</h2>\n", Html(r.name + ": " + r.path));
    else page.Append("<h2>Errors in context</h2>\n");
    ContextTable(page, r);
  }

  // The browser does not run a script of this type but keeps its text for JSON.parse. ScriptSafe
  // is applied because the JSON carries names and paths that could otherwise end the element
  // early.
  page.Append("<script id=\"lum-data\" type=\"application/json\">");
  page.Append(ScriptSafe(std::string(data.buf().data(), data.buf().size())));
  page.Append("</script>\n");
  if (anyPoints) {
    // The frame view's data: each log's held frames (frame_view.h).
    page.Append("<script id=\"lum-frames\" type=\"application/json\">");
    page.Append("{\"budget\":" + std::to_string(kFrameDataBytes) + ",\"runs\":[");
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i) page.Put(',');
      page.Append(ScriptSafe(runs[i].frameData));
      // Frees each log's frame data once it is in the page, so that the two copies do not both
      // last to the end.
      std::string().swap(runs[i].frameData);
    }
    page.Append("]}</script>\n");
  }
  PageEnd(page, kScript, kFrameViewScript);

  const int written = WritePage(htmlPath, page);
  // A failure to write outranks what the logs themselves reported.
  return written ? written : status;
}

namespace {

// Of a page of many logs: each log's charts are drawn when its section is
// opened (or named in the page's address, #log-N), from its data, which has
// at most kManyPoints points.
constexpr size_t kManyPoints = 64;

// The attribute data-charts marks a section as drawn, so opening it again does nothing. It also
// covers a section opened from the address: setting `open` there fires a toggle event later, after
// draw has run. Until a section is opened, its JSON stays unparsed text, which keeps a page of
// many logs quick to load.
const char kManyScript[] = R"js(
(function () {
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  const counters = JSON.parse(document.getElementById('lum-counters').textContent);
  const colours = ['#3366cc', '#dc3912', '#ff9900', '#109618', '#990099', '#0099c6',
                   '#dd4477', '#66aa00', '#b82e2e', '#316395'];
  function draw(section) {
    const i = section.getAttribute('data-log');
    const data = JSON.parse(document.getElementById('lum-log-' + i).textContent);
    const per = data.framesPerPoint;
    const labels = data.points.map(p => p.number);  // frame numbers, as stats names frames
    const frameTitle = per > 1 ? 'frame (each point: mean of ' + per + ' frames)' : 'frame';
    let drawn = 0;
    const canvas = (name) => document.getElementById(name + '-' + i);
    if (data.points.length) {
      new Chart(canvas('frames'), {
        type: 'line',
        data: { labels: labels, datasets: counters.map((name, k) => ({
          label: name + ' per frame', data: data.points.map(p => p.frames ? p.sums[k] / p.frames : 0),
          borderColor: colours[k], backgroundColor: colours[k], borderWidth: 1.5,
          pointRadius: data.points.length > 200 ? 0 : 2,
          hidden: !data.points.some(p => p.sums[k] > 0), yAxisID: name === 'draws' ? 'y' : 'y1' })) },
        options: { scales: { x: { title: { display: true, text: frameTitle } },
                             y: { beginAtZero: true, title: { display: true, text: 'draws per frame' } },
                             y1: { beginAtZero: true, position: 'right', grid: { drawOnChartArea: false },
                                   title: { display: true, text: 'others per frame' } } } }
      });
      ++drawn;
    }
    data.histograms.forEach((h, k) => {
      const c = canvas('hist' + k);
      if (!c || !h.labels.length) return;
      new Chart(c, {
        type: 'bar',
        data: { labels: h.labels, datasets: [{ label: h.title, data: h.counts[0],
                backgroundColor: colours[k % colours.length] }] },
        options: { indexAxis: 'y', plugins: { legend: { display: false },
                   title: { display: true, text: h.title } }, scales: { x: { beginAtZero: true } } }
      });
      ++drawn;
    });
    section.setAttribute('data-charts', String(drawn));
  }
  document.querySelectorAll('details[data-log]').forEach(section => {
    const once = () => {
      if (!section.open || section.hasAttribute('data-charts')) return;
      draw(section);
    };
    section.addEventListener('toggle', once);
    if (location.hash === '#log-' + section.getAttribute('data-log')) {
      section.open = true;
      once();
    }
  });
})();
)js";

// A log of the page: its line of the table and its charts' data.
struct ManyLog {
  LogStats stats;
  std::string data;  // JSON
  // One flag per HistogramId, in order; stays empty for a log that could not be opened.
  std::vector<bool> histograms;  // which have values
};

// May run on several threads at once, so it writes to its own `out` and nothing else shared here.
// Messages are collected in stats.errors rather than printed, or those of different logs would
// mix.
void CollectMany(const LogFile& log, bool mapped, ManyLog* out) {
  ReadOptions read;
  read.mapped = mapped;
  Pipeline pipe(log.path, read, &out->stats.errors);
  if (!pipe.ok()) {
    // `opened` is left unset, which gives the log a row saying so and no section of charts.
    out->stats.status = 1;
    return;
  }
  out->stats.opened = true;
  SummaryOf c;
  out->stats.status = pipe.Run(c);
  const Summary& s = c.summary;
  // Everything taken from the summary must be turned into text within this function: its names
  // point into the schema of the reader, which goes with `pipe` on return.
  CollectStats(s, pipe.reader(), &out->stats);
  // With 1000 points of 4 frames, the loop doubles from 4 (1000 points) through 8, 16 and 32 (125)
  // to 64, where 4000 / 64 = 62 is within the limit. PointsAt then merges 16 points at a time into
  // 63. Doubling keeps the scale a multiple of the summary's own.
  uint64_t framesPerPoint = s.framesPerPoint();
  while (s.points().size() * s.framesPerPoint() / framesPerPoint > kManyPoints) framesPerPoint *= 2;
  Output data(nullptr);
  data.Append("{\"framesPerPoint\":");
  data.Number(framesPerPoint);
  data.Append(",\"points\":");
  JsonPoints(data, PointsAt(s, framesPerPoint));
  data.Append(",\"histograms\":[");
  for (size_t h = 0; h < kHistogramCount; ++h) {
    if (h) data.Put(',');
    JsonHistograms(data, {&s.histogram(HistogramId(h))});
    out->histograms.push_back(s.histogram(HistogramId(h)).total > 0);
  }
  data.Append("]}");
  // Made safe for a script element here, once, so the page writer inserts it as it is.
  out->data = ScriptSafe(std::string_view(data.buf().data(), data.buf().size()));
}

std::string Cell(const std::string& s) { return "<td>" + Html(s) + "</td>"; }
std::string NumberCell(const std::string& s) { return "<td class=\"n\">" + Html(s) + "</td>"; }

// 7 draws in 2 frames give "3.5"; without frames a dash is shown instead of dividing by zero.
std::string PerFrameText(uint64_t n, uint64_t frames) {
  return frames ? fmt::format("{:.1f}", double(n) / double(frames)) : "-";
}

}  // namespace

int RunReportMany(const std::vector<LogFile>& logs, const std::string& title, const std::string& htmlPath,
                  unsigned jobs) {
  std::vector<std::string> paths;
  for (const LogFile& log : logs) paths.push_back(log.path);
  if (OutputIsAnInput(htmlPath, paths)) return 2;
  std::vector<ManyLog> many(logs.size());
  const unsigned threads = JobCount(jobs, logs.size());
  // Files are mapped when a single thread does the work and read otherwise. `many` has its full
  // size beforehand, and task i touches entry i alone, so no lock is needed.
  RunTasks(logs.size(), threads, [&](size_t i, unsigned) { CollectMany(logs[i], threads == 1, &many[i]); });
  int status = 0;
  for (const ManyLog& m : many) {
    // Printed after all tasks are done, in the order of the logs, whichever finished first. A log
    // that failed raises the status but does not stop the page, unlike in RunReport.
    fputs(m.stats.errors.c_str(), stderr);
    status = std::max(status, m.stats.status);
  }
  Output page(nullptr);
  auto to = std::back_inserter(page.buf());
  PageHead(page, title);
  // The table of the logs, then the totals.
  fmt::format_to(to, "<h2>Logs ({})</h2>\n<div class=\"scroll\"><table class=\"counts\">\n", logs.size());
  page.Append("<tr><td>file</td><td>pid</td><td>context</td><td class=\"n\">frames</td><td class=\"n\">records</td>"
              "<td class=\"n\">draws/frame</td><td class=\"n\">passes/frame</td><td class=\"n\">binned</td>"
              "<td class=\"n\">KHR errors</td><td>file state</td></tr>\n");
  LogStats all;
  size_t read = 0;
  for (size_t i = 0; i < logs.size(); ++i) {
    const LogStats& s = many[i].stats;
    page.Append("<tr>");
    page.Append(Cell(logs[i].path));
    page.Append(Cell(logs[i].named ? std::to_string(logs[i].pid) : "-"));
    page.Append(Cell(logs[i].named ? logs[i].context : "-"));
    // The empty cell spans the six columns from frames to KHR errors, so that the message lands
    // under "file state". Such a log is left out of `read` and of the totals.
    if (!s.opened) {
      page.Append("<td colspan=\"6\"></td><td>cannot be opened</td></tr>\n");
      continue;
    }
    ++read;
    page.Append(NumberCell(std::to_string(s.frames)));
    page.Append(NumberCell(std::to_string(s.records)));
    page.Append(NumberCell(PerFrameText(s.totals[Summary::kDraws], s.frames)));
    page.Append(NumberCell(PerFrameText(s.totals[Summary::kBuckets], s.frames)));
    // 30 binned of 40 modes gives "75%"; a log without modes gets a dash, as there is nothing to
    // divide by.
    page.Append(NumberCell(s.modes ? fmt::format("{:.0f}%", 100.0 * double(s.binned) / double(s.modes)) : "-"));
    page.Append(NumberCell(std::to_string(s.khrErrors)));
    page.Append(Cell(s.state));
    page.Append("</tr>\n");
    AddCounts(&all, s);
  }
  page.Append("</table></div>\n");
  fmt::format_to(to, "<h2>Totals over the {} logs read</h2>\n<table class=\"facts\">\n", read);
  fmt::format_to(to, "<tr><td>Records</td><td>{}</td></tr>\n<tr><td>Frames</td><td>{}</td></tr>\n", all.records,
                 all.frames);
  for (size_t k = 0; k < Summary::kCounters; ++k)
    fmt::format_to(to, "<tr><td>{} per frame</td><td>{}</td></tr>\n", Summary::kCounterNames[k],
                   PerFrameText(all.totals[k], all.frames));
  fmt::format_to(to, "<tr><td>KHR errors</td><td>{}</td></tr>\n<tr><td>DriverFlow errors</td><td>{}</td></tr>\n"
                 "<tr><td>Decoding errors</td><td>{}</td></tr>\n</table>\n",
                 all.khrErrors, all.driverFlowErrors, all.decodingErrors);
  // Each log's charts, drawn when opened.
  page.Append("<h2>Each log</h2>\n");
  for (size_t i = 0; i < logs.size(); ++i) {
    // Needed for more than appearance: the histogram flags of a log that was not opened are empty,
    // and the loop below indexes them.
    if (!many[i].stats.opened) continue;
    // `i` counts skipped logs too. The same number goes into the section, its canvases and its
    // data element, and the script builds their ids from data-log.
    fmt::format_to(to, "<details data-log=\"{}\" id=\"log-{}\"><summary>{}</summary>\n<div class=\"grid\">\n", i, i,
                   Html(logs[i].path));
    fmt::format_to(to, "<div class=\"chart wide\"><canvas id=\"frames-{}\"></canvas></div>\n", i);
    for (size_t h = 0; h < kHistogramCount; ++h)
      if (many[i].histograms[h])
        fmt::format_to(to, "<div class=\"chart\"><canvas id=\"hist{}-{}\"></canvas></div>\n", h, i);
    fmt::format_to(to, "</div>\n<script id=\"lum-log-{}\" type=\"application/json\">{}</script>\n</details>\n", i,
                   many[i].data);
  }
  page.Append("<script id=\"lum-counters\" type=\"application/json\">");
  // The counter names are the same for all logs, so they are written once rather than in each
  // log's data.
  Output counters(nullptr);
  JsonStringList(counters, std::vector<std::string>(std::begin(Summary::kCounterNames),
                                                    std::end(Summary::kCounterNames)));
  page.Append(ScriptSafe(std::string_view(counters.buf().data(), counters.buf().size())));
  page.Append("</script>\n");
  // Passes no further script: this page has no frame view.
  PageEnd(page, kManyScript);
  const int written = WritePage(htmlPath, page);
  return written ? written : status;
}

}  // namespace lumlog
