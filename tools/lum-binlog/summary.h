// What `stats` and `report` tell about a log: counts, frames, histograms and
// errors, gathered in one pass in bounded memory. Record kinds and fields are
// found by the names the file defines ("Swap", "eFlush Reason", ...); a file
// without them simply has nothing to show there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lum-binlog/display.h"
#include "tools/lum-binlog/reader/binlog_reader.h"

namespace lumlog {

class Output;

// Counts per value of one field; at most kMaxValues distinct values, the
// rest counted as `other`.
struct Histogram {
  static constexpr size_t kMaxValues = 1024;
  static constexpr size_t kSmall = 64;  // values counted in `small` first
  std::string title;
  const EnumDef* names = nullptr;  // the last enumeration seen for the field
  KhrField khr = KhrField::kNone;  // a KHR source, type or severity
  std::map<uint64_t, uint64_t> counts;
  uint64_t other = 0;
  uint64_t total = 0;
  std::array<uint64_t, kSmall> small{};
  void Add(uint64_t v);
  // All counts by value: `small` folded into `counts`.
  std::map<uint64_t, uint64_t> Counts() const;
  std::string Label(uint64_t v) const;
};

class Summary;

// What a summary knows of a record kind, by the name a file gives it: the
// role its records play and the fields that role reads ("iFrame Number" of
// a "Swap"). A kind of a known name without those fields has no role. The
// one table of roles: stats, report, diff and top all read it.
enum class Role {
  kNone, kFrame, kDraw, kDispatch, kClear, kCopy, kFlush, kBucket, kBucketEnd, kKhr, kDriverFlow
};
struct KindRoleDef {
  const char* kind;
  Role role;
  const char* fields[3];  // the fields the role needs, in the order it reads them
  const char* optional;   // one more field read when present
  // Whether the summary reads the values of the kind's records (else they
  // are only counted): always, never, or only when the kind is of numbers
  // only (a bucket's enumerations come anyway in a record with arrays).
  enum Reads { kNever, kAlways, kNumbersOnly } reads;
};
extern const KindRoleDef kKindRoles[];
extern const size_t kKindRoleCount;
// The row for a kind's name, or null.
const KindRoleDef* KindRoleOf(const std::string& kindName);

// The summary's histograms: their titles and the KHR field each shows. The
// one table of them: stats prints, diff compares and the report draws them
// in this order.
enum HistogramId {
  kFlushReasons, kRenderModes, kRenderModeReasons, kBucketEndReasons, kKhrSources, kKhrTypes, kKhrSeverities,
  kHistogramCount
};
struct HistogramDef {
  const char* title;
  KhrField khr;
};
extern const HistogramDef kHistogramDefs[kHistogramCount];

class Summary {
 public:
  enum Counter { kDraws, kDispatches, kClears, kCopies, kFlushes, kBuckets, kCounters };
  static constexpr const char* kCounterNames[kCounters] = {"draws", "dispatches", "clears",
                                                           "copies", "flushes", "buckets"};
  // Render modes 0..kModes-1 per point, kModes for any other value.
  static constexpr size_t kModes = 8;
  static constexpr size_t kMaxPoints = 1024;
  static constexpr size_t kMaxTexts = 64;
  static constexpr size_t kShownTexts = 8;  // by stats
  static constexpr size_t kMaxDiagnostics = 20;

  struct Point {
    uint64_t firstFrame = 0;  // index of the first frame (from 0)
    uint64_t firstNumber = 0;  // and the frame number its record gave
    uint64_t frames = 0;
    std::array<uint64_t, kCounters> sums{};
    std::array<uint64_t, kModes + 1> modes{};
  };
  // The bytes of a text kept (error texts, DriverFlow texts): a longer one
  // is cut there (at a character's start) and said to be cut, so that what
  // a summary keeps follows this bound and not the file.
  static constexpr size_t kTextBytes = 1024;
  struct Text {
    uint64_t count = 0;
    uint64_t firstOffset = 0;
    bool cut = false;  // the first one was longer than kTextBytes
  };
  // Distinct texts (as cut) in the order they first came, at most
  // kMaxTexts; the rest only counted.
  struct Texts {
    std::vector<std::pair<std::string, Text>> list;
    std::map<std::string, size_t, std::less<>> index;
    uint64_t other = 0;
    void Add(std::string_view text, uint64_t offset);
  };
  struct LastText {
    std::string text;  // empty until one came; cut to kTextBytes
    uint64_t offset = 0;
    bool cut = false;
  };
  // `text` up to kTextBytes, not inside a UTF-8 character.
  static std::string_view Cut(std::string_view text);

  Summary();
  // Takes one item; returns a short reason when the item is an error worth
  // showing in context (a "DriverFlow" error, a KHR error message, a
  // decoding problem), null otherwise.
  const char* Add(const Item& item);
  // Whether Add reads the values of records of `kind` (for
  // Reader::ReadValuesOf).
  static bool ReadsValuesOf(const KindDef& kind);
  // Lets `reader` count the records whose values Add does not read instead
  // of handing them out (Reader::CountOnly); Add and Finish take their
  // counts from it. The reader must outlive the summary's use.
  void CountWith(Reader& reader);
  // Closes the frame still open at the end, if it holds anything.
  void Finish();

  void PrintText(Output& out, const Schema& schema) const;

  // What the report draws.
  const std::vector<Point>& points() const { return points_; }
  uint64_t framesPerPoint() const { return framesPerPoint_; }
  const Histogram& histogram(HistogramId id) const { return histograms_[id]; }
  const Histogram& flushReasons() const { return histograms_[kFlushReasons]; }
  const Histogram& renderModes() const { return histograms_[kRenderModes]; }
  const Histogram& renderModeReasons() const { return histograms_[kRenderModeReasons]; }
  const Texts& driverFlowErrors() const { return flowErrors_; }
  const Texts& khrErrors() const { return khrErrorTexts_; }
  const LastText& lastKhrError() const { return lastKhrError_; }
  const LastText& lastDriverFlowError() const { return lastFlowError_; }
  uint64_t frames() const { return frames_; }
  // The frame closed last, and the frame number its record gave.
  const Point& lastFrame() const { return lastFrame_; }
  uint64_t lastFrameNumber() const { return lastFrameNumber_; }
  const std::array<uint64_t, kCounters>& totals() const { return totals_; }
  uint64_t records() const { return records_; }
  uint64_t khrMessages() const { return khrMessages_; }
  uint64_t khrErrorCount() const { return khrErrors_; }
  uint64_t driverFlows() const { return driverFlows_; }
  uint64_t driverFlowErrorCount() const { return driverFlowErrorCount_; }
  uint64_t decodingErrors() const { return errors_; }
  uint64_t decodingWarnings() const { return warnings_; }
  uint64_t definitionBytes() const { return definitionBytes_; }
  uint64_t bytes() const { return bytes_; }
  std::vector<std::pair<std::string, uint64_t>> KindCounts(const Schema& schema) const;

 private:
  // The per-frame count a record of `role` adds one to by itself being
  // there; kCounters for the roles whose counts need its values or none.
  static constexpr Counter CounterOf(Role role) {
    return role == Role::kDraw ? kDraws : role == Role::kDispatch ? kDispatches : role == Role::kClear ? kClears
           : role == Role::kCopy ? kCopies : kCounters;
  }
  struct KindRole {
    const KindDef* kind = nullptr;
    Role role = Role::kNone;
    int field[4] = {-1, -1, -1, -1};  // the fields the role reads
  };
  const KindRole& RoleOf(const KindDef* kind);
  // The rare items, out of Add's loop so that it stays small.
  const char* AddDiagnostic(const Diagnostic& d);
  const char* AddRare(const Record& rec, const KindRole& r);
  const char* AddKhr(const Record& rec, const KindRole& r);
  const char* AddDriverFlow(const Record& rec, const KindRole& r);
  void Count(const Record& rec);
  // Takes in the records the reader counted since the last call: of every
  // kind, or of those a frame counts.
  void TakeCounted(bool all);
  void Boundary(uint64_t frameNumber);
  void AddPoint(const Point& frame);

  std::array<KindRole, 256> roles_{};
  std::array<uint64_t, 256> recordCounts_{};   // top-level records by kind id
  std::array<uint64_t, 256> elementCounts_{};  // elements by kind id
  uint64_t records_ = 0;
  uint64_t bytes_ = 0;
  // With CountWith: the kinds the reader may count (numbers only), as of a
  // schema generation, and what was taken of each count so far.
  const Reader* counter_ = nullptr;
  struct Counted {
    const KindDef* kind;
    Counter counter;  // kCounters: none
  };
  std::vector<Counted> countedKinds_;  // those with a counter first
  size_t framedKinds_ = 0;
  uint32_t countedGeneration_ = UINT32_MAX;
  std::array<uint64_t, 256> countedTaken_{};
  std::array<uint64_t, 256> countedBytesTaken_{};

  // Frames: a "Swap" or "EndFrame" closes the frame; a second one with the
  // same frame number and nothing in between closes nothing.
  Point current_;
  bool currentUsed_ = false;
  bool sawBoundary_ = false;
  uint64_t lastFrameNumber_ = 0;
  uint64_t frames_ = 0;
  std::array<uint64_t, kCounters> totals_{};
  std::array<uint64_t, kCounters> min_{};
  std::array<uint64_t, kCounters> max_{};
  std::array<uint64_t, kCounters> minFrame_{};  // frame numbers of the first min and max
  std::array<uint64_t, kCounters> maxFrame_{};
  Point lastFrame_;
  std::vector<Point> points_;
  Point pending_;
  uint64_t framesPerPoint_ = 1;

  std::array<Histogram, kHistogramCount> histograms_;
  uint64_t khrMessages_ = 0, khrErrors_ = 0;
  uint64_t driverFlows_ = 0, driverFlowErrorCount_ = 0;
  Texts flowErrors_, khrErrorTexts_;
  LastText lastFlowError_, lastKhrError_;
  uint64_t definitionBytes_ = 0;
  std::vector<Diagnostic> diagnostics_;
  uint64_t warnings_ = 0, errors_ = 0;
};

}  // namespace lumlog
