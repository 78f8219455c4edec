/*
 * Turns the items of a binary log into totals, per-frame counts, histograms and error texts, and
 * prints them. Items enter through Add, which finds a cached role for the record's kind, counts
 * draws on the spot and passes other roles to AddRare. Counts gather in the open frame until a
 * frame record closes it; closed frames are merged into a bounded series of points. Records the
 * reader counts itself are fetched as differences, before a frame closes and again at the end, so
 * Finish must follow the last Add and precede printing.
 */
#include "tools/lum-binlog/summary.h"

#include <algorithm>
#include <cstring>

#include "tools/lum-binlog/output.h"

namespace lumlog {

void Histogram::Add(uint64_t v) {
  ++total;
  // Values below kSmall go to a plain array and skip the map lookup. The kMaxValues limit applies
  // to the map alone, so these small values never use up its room.
  if (v < kSmall) {
    ++small[v];
    return;
  }
  auto it = counts.find(v);
  if (it != counts.end()) ++it->second;
  else if (counts.size() < kMaxValues) counts.emplace(v, 1);
  else ++other;
}

// Add never puts a value below kSmall into `counts`, so folding in the array overwrites nothing.
// Zero slots are skipped, as they stand for values that never came.
std::map<uint64_t, uint64_t> Histogram::Counts() const {
  std::map<uint64_t, uint64_t> all = counts;
  for (uint64_t v = 0; v < kSmall; ++v)
    if (small[v]) all[v] = small[v];
  return all;
}

std::string Histogram::Label(uint64_t v) const {
  if (khr == KhrField::kSeverity) return KhrSeverityText(v);
  // The value is an index into the enumeration's list, not the enumerator itself. With five
  // entries, 2 gives the text of the third, while 7 is out of range and prints as "7".
  if (names && v < names->values.size()) return std::string(KhrEnumText(khr, names->values[v]));
  return std::to_string(v);
}

// Unused places in the field list are null, which is where RoleOf stops reading it. The position
// of a name fixes its slot in KindRole::field, so reordering names here changes what AddRare and
// AddKhr read.
const KindRoleDef kKindRoles[] = {
    {"Swap", Role::kFrame, {"iFrame Number"}, nullptr, KindRoleDef::kAlways},
    {"EndFrame", Role::kFrame, {"iFrame Number"}, nullptr, KindRoleDef::kAlways},
    {"DrawArrays", Role::kDraw, {}, nullptr, KindRoleDef::kNever},
    {"DrawArraysIndirect", Role::kDraw, {}, nullptr, KindRoleDef::kNever},
    {"DrawElements", Role::kDraw, {}, nullptr, KindRoleDef::kNever},
    {"DrawElementsIndirect", Role::kDraw, {}, nullptr, KindRoleDef::kNever},
    {"Dispatch", Role::kDispatch, {}, nullptr, KindRoleDef::kNever},
    {"DispatchIndirect", Role::kDispatch, {}, nullptr, KindRoleDef::kNever},
    {"Clear", Role::kClear, {}, nullptr, KindRoleDef::kNever},
    {"Copy", Role::kCopy, {}, nullptr, KindRoleDef::kNever},
    {"Flush", Role::kFlush, {"eFlush Reason"}, nullptr, KindRoleDef::kAlways},
    {"Bucket", Role::kBucket, {"eRender Mode", "eRender Mode Reason"}, nullptr, KindRoleDef::kNumbersOnly},
    {"BucketEnd", Role::kBucketEnd, {"eBucket End Reason"}, nullptr, KindRoleDef::kAlways},
    {"KHRDebug", Role::kKhr, {"eKhr Debug Source", "eKhr Debug Type", "iSeverity"}, "sString",
     KindRoleDef::kAlways},
    {"DriverFlow", Role::kDriverFlow, {"sDriver Flow"}, nullptr, KindRoleDef::kAlways},
};
const size_t kKindRoleCount = std::size(kKindRoles);

const KindRoleDef* KindRoleOf(const std::string& kindName) {
  for (const KindRoleDef& r : kKindRoles)
    if (kindName == r.kind) return &r;
  return nullptr;
}

// The rows must stay in the order of HistogramId, because the constructor copies them by index and
// the counting code picks histograms by that id.
const HistogramDef kHistogramDefs[kHistogramCount] = {
    {"Flush reasons", KhrField::kNone},
    {"Bucket render modes", KhrField::kNone},
    {"Bucket render mode reasons", KhrField::kNone},
    {"Bucket end reasons", KhrField::kNone},
    {"KHR messages by source", KhrField::kSource},
    {"KHR messages by type", KhrField::kType},
    {"KHR messages by severity", KhrField::kSeverity},
};

Summary::Summary() {
  for (size_t i = 0; i < kHistogramCount; ++i) {
    histograms_[i].title = kHistogramDefs[i].title;
    histograms_[i].khr = kHistogramDefs[i].khr;
  }
  // Starting at the largest value lets the first closed frame set each minimum without a special
  // case.
  min_.fill(UINT64_MAX);
}

namespace {

int FieldIndex(const KindDef* kind, const char* name) {
  for (size_t i = 0; i < kind->fields.size(); ++i)
    if (kind->fields[i].name == name) return int(i);
  return -1;
}

// Counts the field's value, named by the field's enumeration.
void Tally(Histogram& h, const Record& rec, int field) {
  // Set on every record, so that labels follow the newest enumeration if the kind is defined
  // again. The index must not be negative; RoleOf gives a role only when its required fields were
  // found.
  h.names = rec.kind->fields[size_t(field)].enumDef;
  h.Add(rec.values[size_t(field)].num);
}

// Leaves firstFrame and firstNumber of `into` alone, so `into` must be the earlier of the two. The
// modes loop runs to kModes inclusive because the last slot holds all other modes.
void Merge(Summary::Point& into, const Summary::Point& from) {
  into.frames += from.frames;
  for (size_t i = 0; i < Summary::kCounters; ++i) into.sums[i] += from.sums[i];
  for (size_t i = 0; i <= Summary::kModes; ++i) into.modes[i] += from.modes[i];
}

bool StartsWithError(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (s.size() < 5) return false;
  // Setting bit 0x20 lowers ASCII capitals, so "ERROR: x" and "Errors" both match. Only the prefix
  // is compared, not a whole word.
  for (size_t i = 0; i < 5; ++i)
    if ((s[i] | 0x20) != "error"[i]) return false;
  return true;
}

}  // namespace

std::string_view Summary::Cut(std::string_view text) {
  if (text.size() <= kTextBytes) return text;
  size_t n = kTextBytes;
  // text[n] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's start: one of three bytes at 1023 to 1025 is dropped whole, leaving 1023 bytes.
  // Three steps are enough for the longest UTF-8 character and bound the loop on other data.
  for (int back = 0; back < 3 && (uint8_t(text[n]) & 0xc0) == 0x80; ++back) --n;
  return text.substr(0, n);
}

void Summary::Texts::Add(std::string_view whole, uint64_t offset) {
  // Lookup uses the cut text, so texts that differ only past the cut share one entry. That entry
  // keeps the offset and cut flag of the first of them.
  const std::string_view text = Cut(whole);
  auto it = index.find(text);
  if (it != index.end()) {
    ++list[it->second].second.count;
  } else if (list.size() < kMaxTexts) {
    // The index stores the position the text is about to get, so the list's size must be read
    // before push_back.
    index.emplace(std::string(text), list.size());
    list.push_back({std::string(text), Text{1, offset, text.size() < whole.size()}});
  } else {
    ++other;
  }
}

// Caches one role per kind id. The pointer is compared as well, so a different definition under
// the same id is looked up afresh. The returned reference points into roles_ and is overwritten by
// such a lookup.
const Summary::KindRole& Summary::RoleOf(const KindDef* kind) {
  KindRole& r = roles_[kind->id];
  if (r.kind == kind) return r;
  r = KindRole{};
  // Set before the early returns, so that a kind without a role is cached too and not searched for
  // again.
  r.kind = kind;
  if (kind->isElement) return r;
  const KindRoleDef* def = KindRoleOf(kind->name);
  if (!def) return r;
  int i = 0;
  for (const char* f : def->fields) {
    if (!f) break;
    r.field[i] = FieldIndex(kind, f);
    // A missing required field leaves the role at kNone. Otherwise `i` moves on and ends at the
    // first free slot, where the optional field goes: for "KHRDebug" that is field[3].
    if (r.field[i++] < 0) return r;  // not the kind the summary knows
  }
  r.role = def->role;
  if (def->optional) r.field[i] = FieldIndex(kind, def->optional);
  return r;
}

// The kinds whose fields RoleOf looks up. A bucket is read for its
// enumerations only, which the reader decodes anyway in a record with texts
// or arrays (Reader::ReadValuesOf): its other numbers are not needed.
bool Summary::ReadsValuesOf(const KindDef& kind) {
  const KindRoleDef* def = KindRoleOf(kind.name);
  if (!def) return false;
  // Goes by the kind's name, not by its fields: a kind that RoleOf gives no role for lack of a
  // field may still have its values read.
  return def->reads == KindRoleDef::kAlways || (def->reads == KindRoleDef::kNumbersOnly && kind.fixedSize);
}

// Counts nested elements at every depth. An array of 3 elements that each hold an array of 4 adds
// 3 to the outer kind and 12 to the inner one. Elements are visited one by one only if their kind
// has arrays.
void Summary::Count(const Record& rec) {
  for (const Array& a : rec.arrays) {
    if (!a.count) continue;
    elementCounts_[a.kind->id] += a.count;
    if (a.kind->hasArrays)
      for (uint32_t k = 0; k < a.count; ++k) Count(a[k]);
  }
}

void Summary::AddPoint(const Point& frame) {
  Point& p = pending_;
  if (p.frames == 0) p.firstFrame = frame.firstFrame, p.firstNumber = frame.firstNumber;
  Merge(p, frame);
  // A point is stored only once it covers framesPerPoint_ frames; until then it stays in pending_,
  // where Finish picks up a partial one.
  if (p.frames < framesPerPoint_) return;
  points_.push_back(p);
  p = Point{};
  if (points_.size() < kMaxPoints) return;
  // Full: every point now covers twice as many frames.
  for (size_t i = 0; i < kMaxPoints / 2; ++i) {
    // Folding in place works in rising order, as slot i is written only after it has been read:
    // for i = 1, point 3 is merged into 2, which is then copied to 1. With pending_ just emptied,
    // all stored points keep equal width. The first fold turns 1024 points of one frame into 512
    // of two.
    Merge(points_[2 * i], points_[2 * i + 1]);
    points_[i] = points_[2 * i];
  }
  points_.resize(kMaxPoints / 2);
  framesPerPoint_ *= 2;
}

void Summary::Boundary(uint64_t frameNumber) {
  // "Swap" 7 followed directly by "EndFrame" 7 is one frame, but 7 followed by 8 is two, even if
  // the second is empty. sawBoundary_ keeps a first frame numbered 0 from matching the initial
  // lastFrameNumber_.
  const bool repeat = sawBoundary_ && !currentUsed_ && frameNumber == lastFrameNumber_;
  sawBoundary_ = true;
  lastFrameNumber_ = frameNumber;
  if (repeat) return;
  current_.firstFrame = frames_++;
  current_.firstNumber = frameNumber;
  current_.frames = 1;
  for (size_t i = 0; i < kCounters; ++i) {
    const uint64_t n = current_.sums[i];
    totals_[i] += n;
    if (n < min_[i]) min_[i] = n, minFrame_[i] = frameNumber;
    // The test for the first frame records its number even when its count is 0, which is not above
    // the initial maximum. Strict comparisons keep the earliest frame on ties.
    if (n > max_[i] || frames_ == 1) max_[i] = n, maxFrame_[i] = frameNumber;
  }
  lastFrame_ = current_;
  AddPoint(current_);
  current_ = Point{};
  currentUsed_ = false;
}

void Summary::CountWith(Reader& reader) {
  counter_ = &reader;
  // TakeCounted filters kinds by the same ReadsValuesOf test. The two must agree, or records would
  // be counted by the reader and never taken in here.
  reader.CountOnly([](const KindDef& kind) { return !ReadsValuesOf(kind); });
}

// The counted records lie between the items handed out: those since the
// last call all belong to the frame still open. A frame needs only the
// kinds it counts (draws and the like); the others are taken at the end.
void Summary::TakeCounted(bool all) {
  if (!counter_) return;
  const Schema& schema = counter_->schema();
  // The list holds pointers to kinds and depends on their definitions, so it is rebuilt whenever
  // the schema's generation changes.
  if (countedGeneration_ != schema.generation()) {
    countedGeneration_ = schema.generation();
    countedKinds_.clear();
    std::vector<Counted> rest;
    for (const Schema::Entry& e : schema.order()) {
      // (What the reader may count: kinds of numbers only, and kinds with
      // texts but no arrays or enumerations.)
      if (!e.kind || ReadsValuesOf(*e.kind)) continue;
      if (!e.kind->fixedSize && (e.kind->hasArrays || e.kind->hasEnums)) continue;
      // (The roles that read values are never counted.)
      const Counter c = CounterOf(RoleOf(e.kind).role);
      (c == kCounters ? rest : countedKinds_).push_back({e.kind, c});
    }
    // Kinds with a per-frame counter come first, so closing a frame needs to walk only this
    // prefix.
    framedKinds_ = countedKinds_.size();
    countedKinds_.insert(countedKinds_.end(), rest.begin(), rest.end());
  }
  const size_t n = all ? countedKinds_.size() : framedKinds_;
  for (size_t i = 0; i < n; ++i) {
    const auto [kind, c] = countedKinds_[i];
    const uint64_t now = counter_->counted(kind->id);
    // The reader's counts are running totals; only the growth since the last call is new.
    const uint64_t more = now - countedTaken_[kind->id];
    if (!more) continue;
    countedTaken_[kind->id] = now;
    records_ += more;
    if (kind->fixedSize) {
      // Fixed-size records need no byte count from the reader: five new ones with valueBytes of 12
      // add 5 * (12 + 2) = 70 bytes.
      bytes_ += more * (kind->valueBytes + 2);
    } else {
      const uint64_t b = counter_->countedBytes(kind->id);
      bytes_ += b - countedBytesTaken_[kind->id];
      countedBytesTaken_[kind->id] = b;
    }
    recordCounts_[kind->id] += more;
    if (c != kCounters) {
      current_.sums[c] += more;
      currentUsed_ = true;
    }
  }
}

// Stores the last, perhaps shorter, point. Counts after the last frame record stay in current_ and
// do not become a frame; PrintText shows them separately. Clearing pending_ keeps a second call
// from storing the point twice.
void Summary::Finish() {
  TakeCounted(true);
  if (pending_.frames) {
    points_.push_back(pending_);
    pending_ = Point{};
  }
}

__attribute__((noinline)) const char* Summary::AddDiagnostic(const Diagnostic& d) {
  (d.level == Diagnostic::kError ? errors_ : warnings_)++;
  // Only the first kMaxDiagnostics are kept, while the error and warning counts go on.
  if (diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back(d);
  return d.level == Diagnostic::kError ? "decoding error" : "decoding warning";
}

__attribute__((noinline)) const char* Summary::AddKhr(const Record& rec, const KindRole& r) {
  const auto& v = rec.values;
  ++khrMessages_;
  Tally(histograms_[kKhrSources], rec, r.field[0]);
  Tally(histograms_[kKhrTypes], rec, r.field[1]);
  // Needs no enumeration, since Label handles severities before it looks at `names`.
  histograms_[kKhrSeverities].Add(v[size_t(r.field[2])].num);
  // Must follow the Tally of the type, which sets the enumeration that Label uses. The message is
  // an error if this label contains "Error", whatever its severity.
  const std::string type = histograms_[kKhrTypes].Label(v[size_t(r.field[1])].num);
  if (type.find("Error") == std::string::npos) return nullptr;
  ++khrErrors_;
  // The text field is optional. Without it the error is still counted and reported, but no text is
  // kept.
  if (r.field[3] >= 0) {
    const std::string_view text = v[size_t(r.field[3])].text;
    khrErrorTexts_.Add(text, rec.offset);
    lastKhrError_ = {std::string(Cut(text)), rec.offset, Cut(text).size() < text.size()};
  }
  return "KHR error message";
}

__attribute__((noinline)) const char* Summary::AddDriverFlow(const Record& rec, const KindRole& r) {
  ++driverFlows_;
  std::string_view text = rec.values[size_t(r.field[0])].text;
  if (!StartsWithError(text)) return nullptr;
  ++driverFlowErrorCount_;
  flowErrors_.Add(text, rec.offset);
  lastFlowError_ = {std::string(Cut(text)), rec.offset, Cut(text).size() < text.size()};
  return "DriverFlow error";
}

const char* Summary::Add(const Item& item) {
  if (item.type != Item::kRecord) {
    if (item.type == Item::kDiagnostic) return AddDiagnostic(*item.diagnostic);
    if (item.type == Item::kKindDef || item.type == Item::kEnumDef) definitionBytes_ += item.size;
    return nullptr;
  }
  const Record& rec = *item.record;
  const KindDef* kind = rec.kind;
  ++records_;
  bytes_ += rec.size;
  ++recordCounts_[kind->id];
  if (kind->hasArrays) Count(rec);
  // Tests the cache here to spare the usual record a call to RoleOf.
  const KindRole& r = roles_[kind->id].kind == kind ? roles_[kind->id] : RoleOf(kind);
  // Draws and records of no role, the bulk of a log, here; the rest out of
  // line, so that this path saves no registers.
  if (r.role == Role::kNone) return nullptr;
  if (r.role == Role::kDraw) {
    ++current_.sums[kDraws];
    currentUsed_ = true;
    return nullptr;
  }
  return AddRare(rec, r);
}

__attribute__((noinline)) const char* Summary::AddRare(const Record& rec, const KindRole& r) {
  const auto& v = rec.values;
  switch (r.role) {
    case Role::kNone:
    case Role::kDraw:
      break;
    case Role::kFrame:
      // Must come before Boundary: the counted draws belong to the frame being closed, and they
      // also decide whether this record is a mere repeat.
      TakeCounted(false);
      Boundary(v[size_t(r.field[0])].num);
      break;
    case Role::kDispatch:
    case Role::kClear:
    case Role::kCopy:
      ++current_.sums[CounterOf(r.role)];
      currentUsed_ = true;
      break;
    case Role::kFlush:
      ++current_.sums[kFlushes];
      currentUsed_ = true;
      Tally(histograms_[kFlushReasons], rec, r.field[0]);
      break;
    case Role::kBucket: {
      ++current_.sums[kBuckets];
      currentUsed_ = true;
      const uint64_t mode = v[size_t(r.field[0])].num;
      // Modes from kModes up share the last slot, so mode 11 lands in modes[8]. The histogram
      // below still keeps the exact value.
      ++current_.modes[mode < kModes ? mode : kModes];
      Tally(histograms_[kRenderModes], rec, r.field[0]);
      Tally(histograms_[kRenderModeReasons], rec, r.field[1]);
      break;
    }
    case Role::kBucketEnd:
      // Does not mark the frame as used, so a bucket end alone between two equal frame numbers
      // does not make a new frame.
      Tally(histograms_[kBucketEndReasons], rec, r.field[0]);
      break;
    case Role::kKhr:
      return AddKhr(rec, r);
    case Role::kDriverFlow:
      return AddDriverFlow(rec, r);
  }
  return nullptr;
}

std::vector<std::pair<std::string, uint64_t>> Summary::KindCounts(const Schema& schema) const {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const Schema::Entry& e : schema.order()) {
    if (!e.kind) continue;
    // A kind can occur both as a record and as an element; the sum covers both. Defined kinds that
    // never occurred are listed with 0.
    uint64_t n = recordCounts_[e.kind->id] + elementCounts_[e.kind->id];
    out.emplace_back(e.kind->name, n);
  }
  return out;
}

namespace {

void PrintHistogram(Output& out, const Histogram& h) {
  if (h.total == 0) return;
  fmt::format_to(std::back_inserter(out.buf()), "\n{} ({}):\n", h.title, h.total);
  const std::map<uint64_t, uint64_t> all = h.Counts();
  std::vector<std::pair<uint64_t, uint64_t>> rows(all.begin(), all.end());
  // The rows arrive sorted by value, and the stable sort keeps that order among equal counts,
  // which makes the output repeatable.
  std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
  for (auto& [value, count] : rows)
    fmt::format_to(std::back_inserter(out.buf()), "  {:>12}  {:5.1f}%  {}\n", count,
                   100.0 * double(count) / double(h.total), Visible(h.Label(value)));
  if (h.other)
    fmt::format_to(std::back_inserter(out.buf()), "  {:>12}  {:5.1f}%  (other values)\n", h.other,
                   100.0 * double(h.other) / double(h.total));
}

}  // namespace

namespace {

// The first kShownTexts texts, each with its count and first offset.
void PrintTexts(Output& out, const Summary::Texts& texts) {
  auto to = std::back_inserter(out.buf());
  // Starts with the texts that were never kept and gains the counts of kept ones past kShownTexts,
  // so the last line accounts for every text not printed.
  uint64_t notShown = texts.other;
  for (size_t i = 0; i < texts.list.size(); ++i) {
    const auto& [text, t] = texts.list[i];
    if (i >= Summary::kShownTexts) {
      notShown += t.count;
      continue;
    }
    fmt::format_to(to, "  {:>12}  first at {}: ", t.count, OffsetText(t.firstOffset));
    AppendEscaped(out, text);
    if (t.cut) fmt::format_to(to, " (cut at {} bytes)", Summary::kTextBytes);
    out.Put('\n');
  }
  if (notShown) fmt::format_to(to, "  {:>12}  with other texts\n", notShown);
}

}  // namespace

void Summary::PrintText(Output& out, const Schema& schema) const {
  auto& b = out.buf();
  auto to = std::back_inserter(b);
  // Elements are counted by kind below; the bytes are those of the records
  // with their elements.
  fmt::format_to(to, "Records: {} top-level, in {} bytes with their elements", records_, bytes_);
  if (definitionBytes_) fmt::format_to(to, " ({} more bytes of definitions)", definitionBytes_);
  out.Put('\n');
  fmt::format_to(to, "\nRecords and elements by kind:\n");
  for (const auto& [name, n] : KindCounts(schema)) fmt::format_to(to, "  {:>12}  {}\n", n, Visible(name));

  fmt::format_to(to, "\nFrames: {}\n", frames_);
  // Without a closed frame the mean would divide by zero and the minimums would still hold their
  // starting value.
  if (frames_) {
    // Frames are named by the frame number of the record that closed them.
    fmt::format_to(to, "  {:<12} {:>12} {:>10} {:>9} {:>10} {:>10} {:>9}\n", "per frame", "total", "min",
                   "in frame", "mean", "max", "in frame");
    for (size_t i = 0; i < kCounters; ++i)
      fmt::format_to(to, "  {:<12} {:>12} {:>10} {:>9} {:>10.1f} {:>10} {:>9}\n", kCounterNames[i], totals_[i],
                     min_[i], minFrame_[i], double(totals_[i]) / double(frames_), max_[i], maxFrame_[i]);
  }
  if (currentUsed_) {
    fmt::format_to(to, "  after the last frame:");
    for (size_t i = 0; i < kCounters; ++i)
      fmt::format_to(to, " {} {}{}", current_.sums[i], kCounterNames[i], i + 1 < kCounters ? "," : "\n");
  }

  // Prints only the histograms that are not about KHR messages; the others follow under their own
  // heading below.
  for (size_t i = 0; i < kHistogramCount; ++i)
    if (kHistogramDefs[i].khr == KhrField::kNone) PrintHistogram(out, histograms_[i]);
  if (khrMessages_) {
    fmt::format_to(to, "\nKHR messages: {} ({} errors)\n", khrMessages_, khrErrors_);
    for (size_t i = 0; i < kHistogramCount; ++i)
      if (kHistogramDefs[i].khr != KhrField::kNone) PrintHistogram(out, histograms_[i]);
    if (khrErrors_) {
      fmt::format_to(to, "\nKHR error texts:\n");
      PrintTexts(out, khrErrorTexts_);
    }
  }
  fmt::format_to(to, "\nDriverFlow messages: {} ({} errors)\n", driverFlows_, driverFlowErrorCount_);
  PrintTexts(out, flowErrors_);
  fmt::format_to(to, "\nDecoding: {} errors, {} warnings\n", errors_, warnings_);
  for (const Diagnostic& d : diagnostics_)
    fmt::format_to(to, "  {} at {}: {}\n", d.level == Diagnostic::kError ? "error" : "warning",
                   OffsetText(d.offset), d.message);
}

}  // namespace lumlog
