// A frame's render passes as the log records them: for each frame, its
// passes in order (the framebuffer, its attachments, the counts, the render
// mode and its reason, the bin grid with each bin's loads and stores, the
// flush and the reason that ended it) and what came between them (resolves,
// copies, flushes that ended no pass). What `lum-binlog frame` prints and the
// report's frame view draws.
//
// The collector is a consumer of the reading pipeline (pipeline.h) that
// follows a Summary: the summary takes each item first, and a frame closes
// where the summary closes one, with the number the summary gives it, so
// that frame numbers are those of `stats` and the report. Records are found
// by the names the file defines ("Bucket", "iSurface Bin Width", ...); a
// field a file lacks reads as 0.
//
// Bounded: the frame being read holds at most kMaxFrameBytes and
// kMaxFrameRecords of its pass records (lazy), kMaxPasses passes, kMaxBins
// bins a pass (kMaxFrameBins a frame), kMaxAttachments a pass and
// kMaxEvents events, the rest only counted and said to be cut; only the
// frames the selection keeps (or a caller sets aside) outlive their end.
// The storage of the frame being read is reused from frame to frame. A pass
// belongs to the frame its first record came in; records of it after that
// frame's end are left out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {

class Output;

// One surface of a pass, from its "Bucket"'s "BucketSurface" (or, without
// one, its "BinningConfig"'s "BinConfigResource": no format, pitch or bpp).
struct PassAttachment {
  std::string type;  // as the log names it: "color", "depth", "stencil"
  uint32_t index = 0;
  uint64_t object = 0;  // the surface's memory
  uint32_t format = 0, bpp = 0, pitch = 0;
};

struct PassBin {
  uint32_t group = 0, x = 0, y = 0;
  uint32_t top = 0, left = 0, bottom = 0, right = 0;  // the scissor
  uint32_t load = 0, store = 0;  // masks by attachment index
};

struct RenderPass {
  uint32_t bucket = 0;       // the bucket id of its records
  uint64_t offset = 0;       // of its first record
  bool window = true;        // framebuffer object 0: the EGL surface
  uint64_t object = 0;       // the framebuffer object
  uint32_t name = 0;         // its GL name
  std::vector<PassAttachment> attachments;
  bool attachmentsCut = false;
  uint32_t width = 0, height = 0;
  uint32_t samples = 0;  // 0: the log does not say ("BinningConfig")
  uint32_t draws = 0, clears = 0, dispatches = 0, copies = 0;
  uint64_t vertices = 0, instances = 0;
  std::string mode, reason;  // empty without a "Bucket"
  uint32_t binWidth = 0, binHeight = 0, binsX = 0, binsY = 0, groups = 0;
  uint32_t loadMask = 0, storeMask = 0;
  // Bytes one bin takes: bin width x height x samples x the attachments'
  // bytes per pixel summed (the log gives the pass's samples, which every
  // attachment of a complete framebuffer has).
  uint64_t binBytes = 0;
  std::vector<PassBin> bins;  // in the log's order
  uint32_t binCount = 0;      // in the log; more than bins.size() when cut
  std::string flush;  // the reason of the "Flush" right after its end; empty: none
  std::string end;    // its "BucketEnd" reason; empty: none came
  bool hasBucket = false, hasRendering = false, hasEnd = false;
};

// Something a frame has between or inside its passes.
struct FrameEvent {
  enum Kind { kResolve, kCopy, kFlush } kind = kCopy;
  uint64_t offset = 0;
  int32_t pass = -1;   // the pass open when it came (index in the frame), -1: none
  uint32_t after = 0;  // passes of the frame begun before it
  uint64_t source = 0, destination = 0;  // resolve, copy
  std::string sourceType, destinationType;  // their memory types
  std::string reason;  // flush
};

struct FramePasses {
  uint64_t number = 0;  // as stats shows it
  uint64_t index = 0;   // frames before it in the log
  uint64_t offset = 0;  // of the record that closed it (0 for the part after the last frame)
  bool hasGmem = false;
  uint64_t gmemBytes = 0;  // the last "GmemSize" up to its end
  std::vector<RenderPass> passes;
  uint32_t passCount = 0;  // in the log; more than passes.size() when cut
  std::vector<FrameEvent> events;
  uint32_t eventCount = 0;
  // Its records went past kMaxFrameBytes: those after were left out.
  bool recordsCut = false;
};

// Which frames a collector keeps (none until it is told): those of a sorted
// list of frame numbers, those a predicate of the frame's number and index
// accepts (KeepWhen; the caller may look at the summary's last frame), or
// those a predicate of the whole frame accepts (KeepIf: every frame is then
// decoded, which costs what the passes' records cost to decode).
using FrameFilter = std::function<bool(const FramePasses&)>;

class FramePassCollector {
 public:
  static constexpr uint32_t kMaxPasses = 256;
  static constexpr uint32_t kMaxBins = 1024;  // the most a binned pass can have
  static constexpr uint32_t kMaxFrameBins = 8192;
  static constexpr uint32_t kMaxAttachments = 16;
  static constexpr uint32_t kMaxEvents = 64;
  // The bytes of a frame's pass records a lazy collector keeps (as much as
  // the largest record), and how many of them.
  static constexpr uint32_t kMaxFrameBytes = 16u << 20;
  static constexpr uint32_t kMaxFrameRecords = 1u << 16;

  // `summary` takes every item before this collector does (Take), and
  // outlives it.
  explicit FramePassCollector(const Summary& summary) : summary_(summary) {}

  // Lazy: the collector keeps a frame's pass records aside (where they lie
  // in a mapped file, copied when they come through a pipe) and decodes
  // them (Reader::Redecode) only for a frame it keeps, with the state the
  // frame began in, so that it needs no values read (ReadsValuesOf) and
  // costs little more than a look at each record's kind. `reader` is the
  // one the items come from and outlives the collector. Without Prepare,
  // the collector decodes every frame from the values the reader hands
  // out: ReadsValuesOf must then be or'ed into Reader::ReadValuesOf.
  void Prepare(Reader& reader);

  // A choice made later (lazy only), for a caller that weighs each frame as
  // it closes and may let it go again: the frame closed last keeps its
  // records until the next one closes (lastIndex(), lastBytes(),
  // lastRecords()); SetAside builds its passes at once into built() (`now`),
  // or copies its records aside to be built by Finish. Frames set aside but
  // not built are built at the next frame's close when definitions came
  // since (their kinds most likely read then as they did); the frame closed
  // last is not set aside once definitions came after it (false, as when
  // there is none or it already is). Drop lets a frame set aside go again.
  bool hasLast() const { return hasLast_; }
  uint64_t lastIndex() const { return last_.index; }
  size_t lastBytes() const { return last_.bytes; }
  size_t lastRecords() const { return last_.records.size(); }
  bool SetAside(bool now);
  void Drop(uint64_t index);
  // The frames set aside whose passes are built, by index; after Finish
  // (after the last item), all of them.
  const std::map<uint64_t, FramePasses>& built() const { return built_; }
  void Finish() { BuildAside(); }

  // The kinds the collector reads: their values, without Prepare; with or
  // without, their records must be handed out, never only counted
  // (Reader::CountOnly).
  static bool ReadsValuesOf(const KindDef& kind);

  void KeepIf(FrameFilter keep) { keep_ = std::move(keep); }
  void KeepWhen(std::function<bool(uint64_t number, uint64_t index)> keep);
  // Keeps the frames of these numbers (sorted).
  void KeepNumbers(std::vector<uint64_t> numbers);

  // After the summary took `item`; true when a frame closed with it. Inline:
  // most records (draws) are of no interest here, and the check of that is
  // all they cost.
  bool Take(const Item& item) {
    const bool closed = summary_.frames() != framesSeen_;
    if (closed) {
      framesSeen_ = summary_.frames();
      Close(item.offset);
    }
    if (item.type == Item::kRecord) {
      const KindDef* kind = item.record->kind;
      if (ignored_[kind->id] != kind) {
        const KindInfo& info = infos_[kind->id];
        TakeRecord(item, info.kind == kind ? info : InfoOf(kind));
      }
    }
    return closed;
  }

  // The frames kept, in log order.
  const std::vector<FramePasses>& kept() const { return kept_; }
  // What came after the last frame (no frame closed it): its passes and
  // events; its number, index and offset mean nothing. After the last item.
  const FramePasses& open();

 private:
  enum class Role : uint8_t { kNone, kStart, kRendering, kBucket, kEnd, kBinning, kFlush, kGmem, kResolve, kCopy };
  struct KindInfo {
    const KindDef* kind = nullptr;
    Role role = Role::kNone;
    // Where the bytes of its first field's number lie after the record's
    // id byte, for the records a lazy collector only keeps; -1: not there.
    int32_t numberAt = -1;
    int field[20];
  };
  // A frame's pass records kept aside (lazy), with what it began in and
  // what it closed with.
  struct RawRecord {
    const uint8_t* bytes;  // in the mapped file; null: at `at` in `copies`
    uint32_t at, size;
    uint64_t offset;
  };
  struct FrameRecords {
    std::vector<RawRecord> records;
    std::vector<uint8_t> copies;
    size_t bytes = 0;
    bool cut = false;      // records past the bounds left out
    uint32_t passes = 0;   // "Bucket" records
    // A pass of the frame before, whose records are left out.
    bool startSkipping = false;
    uint32_t startSkipId = 0;
    uint64_t number = 0, index = 0, offset = 0;
    bool hasGmem = false;
    uint64_t gmemBytes = 0;
    uint32_t generation = 0;  // the schema's when it closed
    void Clear();
  };

  const KindInfo& InfoOf(const KindDef* kind);
  static int32_t NumberAt(const KindDef& kind, int field);
  void TakeRecord(const Item& item, const KindInfo& info);
  void Feed(const Record& rec, const KindInfo& info);
  // The frame's records through Feed into current_, from the state it
  // began in.
  void Build(const FrameRecords& r);
  // current_ back to no passes, their storage kept for the next.
  void ClearPasses();
  void BuildAside();
  void Close(uint64_t offset);
  void Reset();
  // The pass of bucket `id`: the one being built when it has that id (or
  // `any`), else a new one.
  RenderPass* PassFor(uint32_t id, uint64_t offset, bool any);
  RenderPass* NewPass(uint32_t id, uint64_t offset);
  void AddEvent(FrameEvent::Kind kind, const Record& rec, const KindInfo& info);
  void TakeBucket(const Record& rec, const KindInfo& info);
  void TakeBinning(const Record& rec, const KindInfo& info);

  // The fields of an element kind, looked up again when the kind changes.
  struct ElementFields {
    const KindDef* kind = nullptr;
    int field[20];
    const int* For(const KindDef* k, const char* const* names, size_t n);
  };

  const Summary& summary_;
  Reader* reader_ = nullptr;  // lazy when set
  FrameFilter keep_;
  std::function<bool(uint64_t, uint64_t)> keepWhen_;
  std::vector<uint64_t> numbers_;
  bool byNumbers_ = false;
  std::array<KindInfo, 256> infos_{};
  std::array<const KindDef*, 256> ignored_{};  // by id, the kinds of no role
  uint64_t framesSeen_ = 0;
  bool hasGmem_ = false;
  uint64_t gmemBytes_ = 0;
  FramePasses current_;
  std::vector<RenderPass> spare_;  // passes of earlier frames, their storage reused
  int32_t building_ = -1;  // the pass whose records are coming, index in current_.passes
  // A pass whose records are left out (past kMaxPasses, or ended in a frame
  // before), and its bucket id.
  bool skipping_ = false;
  uint32_t skipId_ = 0;
  ElementFields surfaceFields_, binFields_, resourceFields_;
  // Lazy: the records of the frame being read, and what was read of them
  // as they came; those of the frame closed last; the frames set aside.
  bool mapped_ = false;
  FrameRecords raw_, last_;
  bool hasLast_ = false;  // last_ is a frame not set aside yet
  bool rawInPass_ = false;  // a pass record came in the frame
  bool rawSkipping_ = false;
  uint32_t rawPassId_ = 0;  // the bucket id of the last one
  std::map<uint64_t, FrameRecords> aside_;  // not built yet
  std::map<uint64_t, FramePasses> built_;
  bool openBuilt_ = false;
  bool ended_ = false;     // its "BucketEnd" came, and nothing of another pass since
  bool flushTaken_ = false;
  uint32_t frameBins_ = 0;
  std::vector<FramePasses> kept_;
};

// The frame as one JSON object (README, "A frame's render passes: lum-binlog
// frame").
void WriteFrameJson(Output& out, const FramePasses& frame);

// The frame as text for a person (`lum-binlog frame`): a block per pass, a
// binned pass's bins as a picture of at most kGridColumns x kGridRows
// characters; texts from the file escaped visibly.
constexpr uint32_t kGridColumns = 64, kGridRows = 32;
void WriteFrameText(Output& out, const FramePasses& frame);

}  // namespace lumlog
