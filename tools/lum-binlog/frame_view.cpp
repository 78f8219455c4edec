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

void FrameHolder::Close() {
  const Summary& summary = summary_;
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
  // Held only as the last frame so far: built at the end, if it still is.
  const uint64_t why = chooser_.Close(f);
  if (why & FrameChooser::kRange) {
    // A frame asked for is weighed by its bytes on the page at once.
    if (passes_.SetAside(true)) {
      Output json(nullptr);
      WriteFrameJson(json, passes_.built().at(f.index));
      chooser_.RangeBytes(f.index, f.number, json.buf().size());
    }
  } else if (why) {
    // Most frames chosen on the way are dropped again: their records are
    // set aside and built at the end if they are still held then.
    passes_.SetAside(passes_.lastBytes() > kFrameBytes || passes_.lastRecords() > kPendingRecords);
  }
  Drop();
}

void FrameHolder::Drop() {
  for (uint64_t index : chooser_.dropped()) passes_.Drop(index);
  chooser_.dropped().clear();
}

void FrameHolder::End() {
  passes_.Finish();
  // The last frame, held as that: built with the definitions of its own
  // time only.
  if (passes_.hasLast() && (chooser_.Why(passes_.lastIndex()) & FrameChooser::kLast)) passes_.SetAside(true);
  for (const auto& [index, frame] : passes_.built()) cutFrames_ += frame.recordsCut;
}

}  // namespace lumlog
