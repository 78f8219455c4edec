// report: one self-contained HTML page. Debian's Chart.js is built into the
// tool (chartjs_blob.S) and inlined into the page, so the page needs no
// network, no other file and no font but the browser's own.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/summary.h"

extern "C" const char lum_chartjs[];

namespace lumlog {
namespace {

constexpr size_t kContextBefore = 3;
constexpr size_t kContextAfter = 3;
constexpr size_t kMaxContexts = 25;

struct Context {
  std::string reason;
  uint64_t offset = 0;
  std::vector<std::string> lines;  // dump text of the items around the error
  size_t focus = 0;                // index of the error's own line
  size_t afterLeft = kContextAfter;
};

std::string Html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// JSON that may sit inside a <script> element.
std::string ScriptSafe(std::string json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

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

void JsonStringList(Output& out, const std::vector<std::string>& list) {
  out.Put('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.Put(',');
    AppendJsonString(out, list[i]);
  }
  out.Put(']');
}

void JsonHistogram(Output& out, const Histogram& h) {
  out.Append("{\"title\":");
  AppendJsonString(out, h.title);
  const std::map<uint64_t, uint64_t> all = h.Counts();
  std::vector<std::pair<uint64_t, uint64_t>> rows(all.begin(), all.end());
  out.Append(",\"labels\":[");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out.Put(',');
    AppendJsonString(out, h.Label(rows[i].first));
  }
  if (h.other) {
    if (!rows.empty()) out.Put(',');
    out.Append("\"(other)\"");
  }
  out.Append("],\"counts\":[");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out.Put(',');
    out.Number(rows[i].second);
  }
  if (h.other) {
    if (!rows.empty()) out.Put(',');
    out.Number(h.other);
  }
  out.Append("]}");
}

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

const char kScript[] = R"js(
(function () {
  const data = JSON.parse(document.getElementById('lum-data').textContent);
  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  const colours = ['#3366cc', '#dc3912', '#ff9900', '#109618', '#990099', '#0099c6',
                   '#dd4477', '#66aa00', '#b82e2e', '#316395'];
  const per = data.framesPerPoint;
  const labels = data.points.map(p => p.frame + 1);
  const perFrame = (i) => data.points.map(p => p.frames ? p.sums[i] / p.frames : 0);
  const frameTitle = per > 1 ? 'frame (each point: mean of ' + per + ' frames)' : 'frame';
  if (data.points.length) {
    new Chart(document.getElementById('frames'), {
      type: 'line',
      data: { labels: labels, datasets: data.counters.map((name, i) => ({
        label: name + ' per frame', data: perFrame(i), borderColor: colours[i],
        backgroundColor: colours[i], pointRadius: data.points.length > 200 ? 0 : 2, borderWidth: 1.5,
        hidden: !(name === 'draws' || name === 'flushes'),
        yAxisID: name === 'draws' ? 'y' : 'y1' })) },
      // Draws run in the tens or hundreds per frame, the rest in ones: two axes.
      options: { scales: { x: { title: { display: true, text: frameTitle } },
                           y: { beginAtZero: true, title: { display: true, text: 'draws per frame' } },
                           y1: { beginAtZero: true, position: 'right', grid: { drawOnChartArea: false },
                                 title: { display: true, text: 'others per frame' } } } }
    });
    if (document.getElementById('modes')) new Chart(document.getElementById('modes'), {
      type: 'bar',
      data: { labels: labels, datasets: data.modeNames.map((name, i) => ({
        label: name, data: data.points.map(p => p.frames ? p.modes[i] / p.frames : 0),
        backgroundColor: colours[i % colours.length] })).filter((d, i) =>
          data.points.some(p => p.modes[i] > 0)) },
      options: { scales: { x: { stacked: true, title: { display: true, text: frameTitle } },
                           y: { stacked: true, beginAtZero: true,
                                title: { display: true, text: 'buckets per frame' } } } }
    });
  }
  data.histograms.forEach((h, k) => {
    const canvas = document.getElementById('hist' + k);
    if (!canvas || !h.counts.length) return;
    new Chart(canvas, {
      type: 'bar',
      data: { labels: h.labels, datasets: [{ label: h.title, data: h.counts,
        backgroundColor: colours[k % colours.length] }] },
      options: { indexAxis: 'y', plugins: { legend: { display: false },
                 title: { display: true, text: h.title } },
                 scales: { x: { beginAtZero: true } } }
    });
  });
  document.body.setAttribute('data-charts-ready', String(Chart.instances ?
      Object.keys(Chart.instances).length : 0));
})();
)js";

}  // namespace

int RunReport(const std::string& logPath, const std::string& htmlPath) {
  Input in(logPath);
  if (!in.ok()) return 1;
  Reader reader(in.fd());
  // Only what the summary reads is decoded; a record shown in context is
  // decoded again whole.
  reader.ReadValuesOf(Summary::ReadsValuesOf);
  DiagnosticPrinter diag(logPath);
  Summary summary;
  // The last items before the current one, kept as their bytes (records) or
  // text (diagnostics): an error's context is decoded and formatted only
  // when there is one.
  struct Recent {
    bool record = false;
    uint64_t offset = 0;
    std::string bytes;  // a record's, decoded again when shown
    std::string text;   // a diagnostic's
  };
  std::array<Recent, kContextBefore> recent;
  size_t recentCount = 0, recentNext = 0;
  std::vector<Context> contexts;
  Item item;
  while (reader.Next(&item)) {
    if (item.type == Item::kDiagnostic) diag.Print(*item.diagnostic);
    if (item.type != Item::kRecord && item.type != Item::kDiagnostic) continue;
    const char* reason = summary.Add(item);
    const bool open = !contexts.empty() && contexts.back().afterLeft > 0;
    const bool opens = reason && contexts.size() < kMaxContexts;
    if (!open && contexts.size() >= kMaxContexts) continue;  // nothing more will be shown
    std::string text;
    if (open || opens) {
      Item whole;
      if (item.type != Item::kRecord) text = ItemText(item);
      else if (reader.Redecode(item.bytes, size_t(item.size), item.offset, &whole)) text = ItemText(whole);
      else text = fmt::format("0x{:08x}  (a record that cannot be decoded again)\n", item.offset);
    }
    for (Context& c : contexts) {
      if (c.afterLeft == 0) continue;
      c.lines.push_back(text);
      --c.afterLeft;
    }
    if (opens) {
      Context c;
      c.reason = reason;
      c.offset = item.offset;
      for (size_t k = 0; k < recentCount; ++k) {
        const Recent& r = recent[(recentNext + kContextBefore - recentCount + k) % kContextBefore];
        if (!r.record) {
          c.lines.push_back(r.text);
          continue;
        }
        Item again;
        if (reader.Redecode(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), r.offset, &again))
          c.lines.push_back(ItemText(again));
        else
          c.lines.push_back(fmt::format("0x{:08x}  (a record that cannot be decoded again)\n", r.offset));
      }
      c.focus = c.lines.size();
      c.lines.push_back(text);
      contexts.push_back(std::move(c));
    }
    Recent& r = recent[recentNext];
    recentNext = (recentNext + 1) % kContextBefore;
    recentCount = std::min(recentCount + 1, kContextBefore);
    r.record = item.type == Item::kRecord;
    r.offset = item.offset;
    if (r.record) r.bytes.assign(reinterpret_cast<const char*>(item.bytes), size_t(item.size));
    else r.text = text.empty() ? ItemText(item) : text;
  }
  summary.Finish();
  const int status = Status(reader, false);

  // The data behind the charts.
  Output data(nullptr);
  data.Append("{\"framesPerPoint\":");
  data.Number(summary.framesPerPoint());
  data.Append(",\"counters\":");
  JsonStringList(data, std::vector<std::string>(std::begin(Summary::kCounterNames),
                                                std::end(Summary::kCounterNames)));
  std::vector<std::string> modeNames;
  for (size_t i = 0; i < Summary::kModes; ++i) {
    const EnumDef* e = summary.renderModes().names;
    modeNames.push_back(e && i < e->values.size() ? e->values[i] : "mode " + std::to_string(i));
  }
  modeNames.push_back("other modes");
  data.Append(",\"modeNames\":");
  JsonStringList(data, modeNames);
  data.Append(",\"points\":[");
  for (size_t i = 0; i < summary.points().size(); ++i) {
    const Summary::Point& p = summary.points()[i];
    if (i) data.Put(',');
    data.Append("{\"frame\":");
    data.Number(p.firstFrame);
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
  const Histogram* hists[] = {&summary.flushReasons(),  &summary.renderModes(),
                              &summary.renderModeReasons(), &summary.bucketEndReasons(),
                              &summary.khrSources(),    &summary.khrTypes(),
                              &summary.khrSeverities()};
  data.Append("],\"histograms\":[");
  for (size_t i = 0; i < std::size(hists); ++i) {
    if (i) data.Put(',');
    JsonHistogram(data, *hists[i]);
  }
  data.Append("]}");

  Output page(nullptr);
  auto to = std::back_inserter(page.buf());
  page.Append("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n");
  fmt::format_to(to, "<title>Binary log report: {}</title>\n<style>{}</style>\n", Html(logPath), kStyle);
  // Script errors are kept on the page, for whoever checks it headless.
  page.Append("<script>window.addEventListener('error', function (e) {\n"
              "  var el = document.documentElement;\n"
              "  el.setAttribute('data-script-errors', (el.getAttribute('data-script-errors') || '') +\n"
              "                  e.message + ';');\n});</script>\n</head><body>\n");
  fmt::format_to(to, "<h1>Binary log report: {}</h1>\n<table class=\"facts\">\n", Html(logPath));
  fmt::format_to(to, "<tr><td>Bytes decoded</td><td>{}</td></tr>\n", reader.position());
  fmt::format_to(to, "<tr><td>Records</td><td>{}</td></tr>\n", summary.records());
  fmt::format_to(to, "<tr><td>Frames</td><td>{}</td></tr>\n", summary.frames());
  std::string state = reader.truncated() ? "cut short at " + OffsetText(reader.problemOffset())
                      : reader.failed() ? "invalid at " + OffsetText(reader.problemOffset())
                                        : "complete";
  fmt::format_to(to, "<tr><td>File</td><td>{}</td></tr>\n</table>\n", Html(state));

  page.Append("<h2>Frames</h2>\n<div class=\"grid\">\n");
  if (summary.points().empty()) {
    page.Append("<p class=\"none\">No frames: the file has no \"Swap\" or \"EndFrame\" records.</p>\n");
  } else {
    page.Append("<div class=\"chart wide\"><canvas id=\"frames\" aria-label=\"Per-frame counts\"></canvas></div>\n");
    if (summary.renderModes().total)
      page.Append("<div class=\"chart wide\"><canvas id=\"modes\" aria-label=\"Bucket render modes per frame\"></canvas></div>\n");
  }
  page.Append("</div>\n<h2>Histograms</h2>\n<div class=\"grid\">\n");
  bool anyHistogram = false;
  for (size_t i = 0; i < std::size(hists); ++i) {
    if (hists[i]->total == 0) continue;
    anyHistogram = true;
    fmt::format_to(to, "<div class=\"chart\"><canvas id=\"hist{}\" aria-label=\"{}\"></canvas></div>\n", i,
                   Html(hists[i]->title));
  }
  if (!anyHistogram) page.Append("<p class=\"none\">No flushes, buckets or KHR messages.</p>\n");
  page.Append("</div>\n<h2>Records by kind</h2>\n<table class=\"counts\">\n");
  for (const auto& [name, n] : summary.KindCounts(reader.schema()))
    fmt::format_to(to, "<tr><td>{}</td><td class=\"n\">{}</td></tr>\n", Html(name), n);
  page.Append("</table>\n");

  page.Append("<h2>Errors in context</h2>\n");
  if (contexts.empty()) page.Append("<p class=\"none\">No errors.</p>\n");
  for (const Context& c : contexts) {
    fmt::format_to(to, "<h3>{} at {}</h3>\n<div class=\"scroll\"><table class=\"context\">\n", Html(c.reason),
                   Html(OffsetText(c.offset)));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // One row per dump line: its offset (none for an array's heading) and
      // the rest; the error's own item is marked.
      std::string_view text = c.lines[i];
      size_t start = 0;
      while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        std::string_view offset;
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
  if (contexts.size() >= kMaxContexts)
    fmt::format_to(to, "<p class=\"none\">Only the first {} errors are shown.</p>\n", kMaxContexts);

  page.Append("<script id=\"lum-data\" type=\"application/json\">");
  page.Append(ScriptSafe(std::string(data.buf().data(), data.buf().size())));
  page.Append("</script>\n<script>\n");
  // The library's own text never closes the element, but make sure of it.
  std::string chart(lum_chartjs);
  for (size_t at = 0; (at = chart.find("</script", at)) != std::string::npos; at += 2)
    chart.replace(at, 2, "<\\/");
  page.Append(chart);
  page.Append("\n</script>\n<script>");
  page.Append(kScript);
  page.Append("</script>\n</body></html>\n");

  FILE* f = fopen(htmlPath.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "lum-binlog: cannot write %s: %s\n", htmlPath.c_str(), strerror(errno));
    return 1;
  }
  const bool written = fwrite(page.buf().data(), 1, page.buf().size(), f) == page.buf().size();
  if (fclose(f) != 0 || !written) {
    fprintf(stderr, "lum-binlog: cannot write %s: %s\n", htmlPath.c_str(), strerror(errno));
    return 1;
  }
  return status;
}

}  // namespace lumlog
