#include "tools/lum-binlog/frame_view.h"

#include <cerrno>
#include <cstdlib>

namespace lumlog {

bool ParseFrameRange(const std::string& text, FrameRange* range) {
  auto number = [](const std::string& s, uint64_t* v) {
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *v = strtoull(s.c_str(), nullptr, 10);
    return true;
  };
  const size_t dash = text.find('-');
  FrameRange r;
  r.any = true;
  if (dash == std::string::npos) {
    if (!number(text, &r.first)) return false;
    r.last = r.first;
  } else if (!number(text.substr(0, dash), &r.first) || !number(text.substr(dash + 1), &r.last) ||
             r.last < r.first) {
    return false;
  }
  *range = r;
  return true;
}

void FrameChooser::Hold(uint64_t index, uint64_t why) { held_[index] |= why; }

void FrameChooser::Unhold(uint64_t index, uint64_t why) {
  auto it = held_.find(index);
  if (it == held_.end()) return;
  it->second &= ~why;
  if (it->second) return;
  held_.erase(it);
  dropped_.push_back(index);
}

void FrameChooser::Thin(Thinned& t, uint64_t index, uint64_t why, size_t limit) {
  const uint64_t e = t.events++;
  if (e % t.stride) return;
  Hold(index, why);
  t.event[index] = e;
  if (t.event.size() <= limit) return;
  t.stride *= 2;
  for (auto it = t.event.begin(); it != t.event.end();) {
    if (it->second % t.stride == 0) {
      ++it;
      continue;
    }
    Unhold(it->first, why);
    it = t.event.erase(it);
  }
}

uint64_t FrameChooser::Close(const FrameFacts& f) {
  const uint64_t i = f.index;
  if (!any_) Hold(i, kFirst);
  for (size_t k = 0; k < Summary::kCounters; ++k) {
    Outlier& o = outliers_[k];
    const uint64_t n = f.sums[k];
    // The first minimum and the first maximum, as stats finds them.
    if (!any_ || n < o.min) {
      if (any_) Unhold(o.minIndex, uint64_t(1) << (kMinBase + k));
      o.min = n, o.minIndex = i;
      Hold(i, uint64_t(1) << (kMinBase + k));
    }
    if (!any_ || n > o.max) {
      if (any_) Unhold(o.maxIndex, uint64_t(1) << (kMaxBase + k));
      o.max = n, o.maxIndex = i;
      Hold(i, uint64_t(1) << (kMaxBase + k));
    }
  }
  if (any_) {
    if (f.shape != lastShape_) Thin(changes_, i, kChange, kChangeFrames);
    else if (f.counts != lastCounts_) Thin(countChanges_, i, kCountChange, kChangeFrames);
  }
  Thin(sample_, i, kSample, kSampleFrames);
  if (range_.Has(f.number) && !rangeCut_) Hold(i, kRange);
  if (other_.count(i)) Hold(i, kOther);
  // The last frame so far is not in held_: it changes with every frame.
  any_ = true;
  last_ = i, lastShape_ = f.shape, lastCounts_ = f.counts;
  auto it = held_.find(i);
  return it == held_.end() ? 0 : it->second;
}

uint64_t FrameChooser::Why(uint64_t index) const {
  auto it = held_.find(index);
  return (it == held_.end() ? 0 : it->second) | (any_ && index == last_ ? uint64_t(kLast) : 0);
}

void FrameChooser::RangeBytes(uint64_t index, uint64_t number, size_t bytes) {
  rangeBytes_ += bytes;
  if (rangeBytes_ <= kFrameDataBytes) return;
  // This one is past the budget: it and the rest of the range are not held.
  Unhold(index, kRange);
  rangeCut_ = true;
  rangeCutAt_ = number;
}

std::vector<std::string> FrameChooser::Reasons(uint64_t why) {
  std::vector<std::string> out;
  if (why & kRange) out.push_back("asked for");
  if (why & kFirst) out.push_back("first");
  if (why & kLast) out.push_back("last");
  for (size_t k = 0; k < Summary::kCounters; ++k) {
    if (why & (uint64_t(1) << (kMinBase + k))) out.push_back(std::string("min ") + Summary::kCounterNames[k]);
    if (why & (uint64_t(1) << (kMaxBase + k))) out.push_back(std::string("max ") + Summary::kCounterNames[k]);
  }
  if (why & kChange) out.push_back("passes change");
  if (why & kCountChange) out.push_back("counts change");
  if (why & kOther) out.push_back("held for the other log");
  if (why & kSample) out.push_back("sample");
  return out;
}

int FrameChooser::Rank(uint64_t why) {
  if (why & kRange) return 0;
  if (why & (kFirst | kLast)) return 1;
  if (why >> kMinBase) return 2;
  if (why & kOther) return 3;
  if (why & kChange) return 4;
  if (why & kSample) return 5;
  return 6;
}

}  // namespace lumlog

namespace lumlog {
namespace {

constexpr uint64_t kBasis = 0xcbf29ce484222325ull;
uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

}  // namespace

const FrameHolder::KindInfo& FrameHolder::InfoOf(const KindDef* kind) {
  KindInfo& info = infos_[kind->id];
  if (info.kind == kind) return info;
  info = KindInfo{};
  info.kind = kind;
  if (kind->isElement) return info;
  const KindRoleDef* def = KindRoleOf(kind->name);
  if (def && def->role == Role::kFrame) info.role = Kind::kFrame;
  else if (kind->name == "GmemSize") info.role = Kind::kGmem;
  else if (FramePassCollector::ReadsValuesOf(*kind)) info.role = Kind::kPass;
  return info;
}

void FrameHolder::Keep(const Item& item, bool frame) {
  Records& r = current_;
  // The frame's own end is kept whatever came before it.
  if (!frame && (r.refs.size() >= kRecords || r.bytes + item.size > kRecordBytes)) {
    r.cut = true;
    return;
  }
  Ref ref{item.bytes, 0, uint32_t(item.size), frame, item.offset};
  if (copy_) {
    r.copied = true;
    ref.at = r.copies.size();
    r.copies.append(reinterpret_cast<const char*>(item.bytes), size_t(item.size));
  }
  r.refs.push_back(ref);
  r.bytes += size_t(item.size);
}

void FrameHolder::TakeRecord(const Item& item, const KindInfo& info) {
  if (info.role == Kind::kPass) {
    Keep(item, false);
  } else if (info.role == Kind::kFrame) {
    Keep(item, true);
  } else if (info.role == Kind::kGmem && item.size <= 4096) {
    gmem_.assign(reinterpret_cast<const char*>(item.bytes), size_t(item.size));
    gmemOffset_ = item.offset;
  }
}

void FrameHolder::Close(const Summary& summary, Reader& reader) {
  FrameFacts f;
  f.index = summary.frames() - 1;
  f.number = summary.lastFrameNumber();
  f.sums = summary.lastFrame().sums;
  // The summary's own counts of the frame: its passes by render mode, and
  // its counts.
  f.shape = kBasis;
  for (uint64_t n : summary.lastFrame().modes) f.shape = Mix(f.shape, n);
  f.counts = kBasis;
  for (uint64_t n : f.sums) f.counts = Mix(f.counts, n);
  current_.index = f.index;
  current_.number = f.number;
  current_.generation = reader.schema().generation();
  // Definitions came since frames were put aside: those are built now,
  // while their kinds most likely read as they did.
  if (!pending_.empty() && pendingGeneration_ != current_.generation) BuildPending(reader);
  // Held only as the last frame so far: built at the end, if it still is.
  const uint64_t why = chooser_.Close(f);
  const bool now = why != 0;
  if (why & FrameChooser::kRange) {
    // A frame asked for is weighed by its bytes on the page at once.
    Build(current_, reader);
    Output json(nullptr);
    WriteFrameJson(json, frames_[f.index]);
    chooser_.RangeBytes(f.index, f.number, json.buf().size());
  } else if (now && (current_.bytes > kFrameBytes || current_.refs.size() > kPendingRecords)) {
    Build(current_, reader);
  } else if (now) {
    // Put aside: built at the end if it is still held then (most frames
    // chosen on the way are dropped again).
    // Its bytes copied: pages of the mapped file behind the reader are given
    // back, and mapping them in again costs more than the copy.
    pendingGeneration_ = current_.generation;
    Records& r = pending_[f.index];
    r = std::move(current_);
    current_ = Records{};
    if (!r.copied) {
      for (Ref& ref : r.refs) {
        ref.at = r.copies.size();
        r.copies.append(reinterpret_cast<const char*>(ref.bytes), ref.size);
      }
      r.copied = true;
    }
  }
  Drop();
  std::swap(current_, last_);
  lastBuilt_ = now;
  current_.Clear();
}

void FrameHolder::Drop() {
  for (uint64_t index : chooser_.dropped()) {
    frames_.erase(index);
    pending_.erase(index);
  }
  chooser_.dropped().clear();
}

void FrameHolder::BuildPending(Reader& reader) {
  for (const auto& [index, records] : pending_) Build(records, reader);
  pending_.clear();
}

void FrameHolder::End(Reader& reader) {
  BuildPending(reader);
  if (lastBuilt_ || last_.refs.empty() || !(chooser_.Why(last_.index) & FrameChooser::kLast)) return;
  // Decoded with the definitions of its own time only.
  if (last_.generation == reader.schema().generation()) Build(last_, reader);
}

void FrameHolder::Build(const Records& r, Reader& reader) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!builder_) {
      builder_ = std::make_unique<Builder>();
      builder_->passes.KeepIf([](const FramePasses&) { return true; });
    }
    Summary& summary = builder_->summary;
    FramePassCollector& passes = builder_->passes;
    auto feed = [&](const uint8_t* bytes, size_t size, uint64_t offset) {
      Item item;
      if (!reader.Redecode(bytes, size, offset, &item)) return;
      summary.Add(item);
      passes.Take(item);
    };
    if (!gmem_.empty()) feed(reinterpret_cast<const uint8_t*>(gmem_.data()), gmem_.size(), gmemOffset_);
    for (size_t i = 0; i < r.refs.size(); ++i) {
      const Ref& ref = r.refs[i];
      // Of the frame records, only its own end (an "EndFrame" of the frame
      // before came first).
      if (ref.frame && i + 1 != r.refs.size()) continue;
      feed(r.copied ? reinterpret_cast<const uint8_t*>(r.copies.data()) + ref.at : ref.bytes, ref.size, ref.offset);
    }
    // A frame that closed nothing (its number the one before's, with
    // nothing in it), or a pass left open for the next frame: built again
    // from scratch, and the builder made anew.
    const bool clean = passes.open().passes.empty() && passes.open().events.empty();
    if (passes.kept().size() == 1 && (clean || attempt)) {
      FramePasses& f = passes.kept().back();
      f.index = r.index;
      f.number = r.number;
      if (r.cut) ++cutFrames_;
      frames_[r.index] = std::move(f);
      passes.kept().clear();
      if (!clean) builder_.reset();
      return;
    }
    builder_.reset();
  }
}

}  // namespace lumlog
