// The report's frame view: which frames' passes a page holds, chosen in one
// pass over the log (a pipe is read once), and the page's part of it.
//
// A page holds, within kFrameDataBytes of frame data per log: the first and
// the last frame, each per-frame count's minimum and maximum frame (the
// first of each, as stats names them), frames where the passes change (in
// their number or render modes; or only in their counts), an even sample,
// and the frames `report --frames A-B` asks for.
// While the log is read every frame is weighed as it closes: a candidate
// that something later beats (a lower minimum, a newer last frame) is
// dropped again, and the sample and the changes are thinned to every
// second one when they have more than their share, so what is held stays
// bounded whatever the log's length.
//
// Only the frames held have their passes built: the collector
// (FramePassCollector, lazy) keeps each frame's pass records aside as it is
// read, they are kept on while the chooser holds the frame, and decoded
// into its passes at the end for the frames held then (at once for frames
// asked for, which are weighed by their bytes). So the frame view costs the
// report little more than a look at each record's kind.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/lum-binlog/frame_passes.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {

extern const char kFrameViewStyle[];
extern const char kFrameViewScript[];

// Frame data a page holds per log, at most; and of one frame, at most: a
// larger frame is named on the page, not held.
constexpr size_t kFrameDataBytes = 4u << 20;
constexpr size_t kFrameBytes = 256u << 10;
// The sample's and each kind of change's share, in frames.
constexpr size_t kSampleFrames = 64;
constexpr size_t kChangeFrames = 64;

// `report --frames A-B`: the frames numbered A to B (as stats and the
// charts number them: the frame number their record gives).
struct FrameRange {
  bool any = false;
  uint64_t first = 0, last = 0;
  bool Has(uint64_t frame) const { return any && frame >= first && frame <= last; }
};
// "A-B" or "N" into `range`; false when it is neither.
bool ParseFrameRange(const std::string& text, FrameRange* range);

// What a closed frame is weighed by.
struct FrameFacts {
  uint64_t index = 0;   // from 0, as the summary counts frames
  uint64_t number = 0;  // the frame number its record gave
  std::array<uint64_t, Summary::kCounters> sums{};
  // Of its passes: a hash of their render modes (how many of each), and
  // one of their counts.
  uint64_t shape = 0, counts = 0;
};

class FrameChooser {
 public:
  // Why a frame is held (bits).
  enum : uint64_t {
    kFirst = 1u << 0, kLast = 1u << 1, kChange = 1u << 2, kCountChange = 1u << 3, kSample = 1u << 4,
    kRange = 1u << 5, kOther = 1u << 6,  // held because the other log's page holds it
    kMinBase = 8, kMaxBase = kMinBase + Summary::kCounters,
  };
  // `range` asked for; `other`: frame indexes to hold too (the first log's,
  // for the second).
  FrameChooser(const FrameRange& range, const std::set<uint64_t>& other) : range_(range), other_(other) {}

  // A frame closed: why it is held, for now, besides being the last one so
  // far (0: it is not). Frames that no longer are go to dropped().
  uint64_t Close(const FrameFacts& f);
  // A range frame that was held takes `bytes` of the page: the range stops
  // being held once they pass kFrameDataBytes.
  void RangeBytes(uint64_t index, uint64_t number, size_t bytes);
  std::vector<uint64_t>& dropped() { return dropped_; }
  // Held frames by index, each with why; the last frame so far is held too
  // but not in the map: Why says all.
  const std::map<uint64_t, uint64_t>& held() const { return held_; }
  uint64_t Why(uint64_t index) const;
  // The range frames asked for but not held (past the budget) begin at
  // this frame number, when cut() is true.
  bool rangeCut() const { return rangeCut_; }
  uint64_t rangeCutAt() const { return rangeCutAt_; }
  struct Outlier {
    uint64_t min = 0, minIndex = 0, max = 0, maxIndex = 0;
  };
  const std::array<Outlier, Summary::kCounters>& outliers() const { return outliers_; }
  // Why a frame is held, as the page says it; and its rank when the page
  // has room for fewer (lower first).
  static std::vector<std::string> Reasons(uint64_t why);
  static int Rank(uint64_t why);

 private:
  struct Thinned {
    uint64_t stride = 1, events = 0;
    std::map<uint64_t, uint64_t> event;  // held frame -> its event number
  };
  void Hold(uint64_t index, uint64_t why);
  void Unhold(uint64_t index, uint64_t why);
  // Event `f` of a thinned kind: held when its number is a multiple of the
  // stride; the stride doubles when more than `limit` are held.
  void Thin(Thinned& t, uint64_t index, uint64_t why, size_t limit);

  FrameRange range_;
  const std::set<uint64_t>& other_;
  std::map<uint64_t, uint64_t> held_;
  std::vector<uint64_t> dropped_;
  std::array<Outlier, Summary::kCounters> outliers_{};
  bool any_ = false;
  uint64_t last_ = 0, lastShape_ = 0, lastCounts_ = 0;
  Thinned sample_, changes_, countChanges_;
  size_t rangeBytes_ = 0;
  bool rangeCut_ = false;
  uint64_t rangeCutAt_ = 0;
};

// The frames the chooser holds, with their passes: the collector keeps each
// frame's pass records aside as it is read, and the holder tells it, as
// each frame closes, whether to set it aside (at once for frames asked
// for, which are weighed by their bytes; at once too for a frame of more
// records, or of more record bytes than a frame may take on the page), and
// which frames to let go again; the rest are built at the end.
class FrameHolder {
 public:
  FrameHolder(const FrameRange& range, const std::set<uint64_t>& other, const Summary& summary)
      : summary_(summary), chooser_(range, other), passes_(summary) {}
  // Before the first item.
  void Prepare(Reader& reader) { passes_.Prepare(reader); }
  // After the summary took `item`.
  void Take(const Item& item) {
    if (passes_.Take(item)) Close();
  }
  // After the last item.
  void End();

  const FrameChooser& chooser() const { return chooser_; }
  // The frames held, by index.
  const std::map<uint64_t, FramePasses>& frames() const { return passes_.built(); }
  // Frames held whose pass records went past the collector's bounds.
  uint64_t cutFrames() const { return cutFrames_; }

 private:
  void Close();
  void Drop();

  const Summary& summary_;  // the one the collector follows
  FrameChooser chooser_;
  FramePassCollector passes_;
  uint64_t cutFrames_ = 0;
  // Frames held are set aside and built at the end, but for one of more
  // records than this, built at once.
  static constexpr size_t kPendingRecords = 4096;
};

}  // namespace lumlog
