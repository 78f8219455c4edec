/*
 * Gathers the render passes of a log's frames and writes a frame as JSON or text. Without Prepare,
 * TakeRecord hands records straight to Feed, which fills current_. After Prepare it keeps their
 * bytes in raw_, and Build later replays them through the same Feed, so that unwanted frames need
 * no decoding. Close takes a frame's number and index from the summary, which must have counted
 * the frame already, copies a wanted frame to kept_ and calls Reset. The writers need nothing but
 * the finished FramePasses.
 */
#include "tools/lum-binlog/frame_passes.h"

#include <algorithm>

#include "tools/lum-binlog/output.h"

namespace lumlog {

namespace {

// The kinds the collector reads, with the fields it takes, in the order it
// reads them (KindInfo::field). The element kinds are read as their
// record's arrays.
struct KindTable {
  const char* kind;
  // Unused places are null, which Lookup turns into -1. The array's length is also the number of
  // entries Lookup writes.
  const char* fields[20];
};
const KindTable kStart = {"BucketStart", {"iBucketId", "pFramebuffer Object", "iFBO Name"}};
const KindTable kRendering = {"BucketRendering", {"iBucketId", "iClear", "iDraws", "iDispatches", "iCopy"}};
const KindTable kEnd = {"BucketEnd", {"iBucketId", "pFramebuffer Object", "iFBO Name", "eBucket End Reason"}};
// The positions are a contract with TakeBucket: it reads f[15] as the draws and f[17] and f[18] as
// the two arrays. A name put in the middle would shift those after it, so a new one belongs at the
// end.
const KindTable kBucket = {"Bucket",
                           {"iBucketId", "eRender Mode", "eRender Mode Reason", "iNumber of Bin Groups",
                            "iSurface Width", "iSurface Height", "iSurface Bin Width", "iSurface Bin Height",
                            "iNumber of Bins X", "iNumber of Bins Y", "pFramebuffer Object", "iFBO Name",
                            "iSurface Attachments Bin Load Mask", "iSurface Attachments Bin Store Mask",
                            "iAccumulated Vertices", "iAccumulated Draws", "iAccumulated Instances",
                            "aoBucketSurface", "aoBucketBinInfo"}};
const KindTable kBinning = {"BinningConfig", {"pFBO", "iFBO Name", "iSurface Width", "iSurface Height",
                                              "iSurface Samples", "aoBinConfigResource"}};
const KindTable kFlush = {"Flush", {"eFlush Reason"}};
const KindTable kGmem = {"GmemSize", {"iGMEM Size In Bytes"}};
// A resolve's or copy's memory types share one name: each is the first of
// that name after its resource (see InfoOf).
const KindTable kResolve = {"Msaa Resolve", {"pSource Resource", "pDestination Resource"}};
const KindTable kCopy = {"Copy", {"pSource Resource", "pDestination Resource"}};
const KindTable kSurface = {"BucketSurface",
                            {"sSurface Type", "iSurface Index", "pGfxMem Ptr", "iTavPixelFormat", "iPitch", "iBPP"}};
const KindTable kBin = {"BucketBinInfo",
                        {"iBin groupId", "iBin X", "iBin Y", "iBin Scissor Top", "iBin Scissor Left",
                         "iBin Scissor Bottom", "iBin Scissor Right", "iBin Load", "iBin Store"}};
const KindTable kResource = {"BinConfigResource", {"sResource Type", "iResource Index", "pResource"}};

// A table missing from this list is not found by TableOf, so ReadsValuesOf would answer no for its
// kind and InfoOf would leave the kind without a role.
const KindTable* const kTables[] = {&kStart, &kRendering, &kEnd,     &kBucket, &kBinning, &kFlush,
                                    &kGmem,  &kResolve,   &kCopy,    &kSurface, &kBin,    &kResource};

const KindTable* TableOf(const std::string& name) {
  for (const KindTable* t : kTables)
    if (name == t->kind) return t;
  return nullptr;
}

// The first match at or after `from` wins, which lets a caller pass over an earlier field of the
// same name.
int FieldIndex(const KindDef* kind, const char* name, size_t from = 0) {
  for (size_t i = from; i < kind->fields.size(); ++i)
    if (kind->fields[i].name == name) return int(i);
  return -1;
}

// The fields of `table` in `kind`, -1 for those it lacks.
void Lookup(const KindDef* kind, const KindTable& table, int* field) {
  for (size_t i = 0; i < std::size(table.fields); ++i) field[i] = table.fields[i] ? FieldIndex(kind, table.fields[i]) : -1;
}

// A field's number; 0 when the kind lacks it or its values were not read.
uint64_t Num(const Record& rec, int field) {
  // Reading an absent field as 0 lets the callers go without tests of their own, but a logged 0
  // and a missing field then look the same.
  return field >= 0 && size_t(field) < rec.values.size() ? rec.values[size_t(field)].num : 0;
}
uint32_t U32(const Record& rec, int field) { return uint32_t(Num(rec, field)); }

std::string_view Text(const Record& rec, int field) {
  if (field < 0 || size_t(field) >= rec.values.size() || rec.kind->fields[size_t(field)].type != FieldType::kText)
    return {};
  return rec.values[size_t(field)].text;
}

// The name of an enumeration field's value, or its number.
void NameInto(std::string& to, const Record& rec, int field) {
  // An absent field gives an empty text, which the writers show as null or as not logged for some
  // fields; a number without a name is kept as its digits.
  if (field < 0 || size_t(field) >= rec.values.size()) {
    to.clear();
    return;
  }
  const uint64_t v = rec.values[size_t(field)].num;
  if (const char* name = Schema::EnumName(rec.kind->fields[size_t(field)], v)) to.assign(name);
  else to = std::to_string(v);
}

const Array* ArrayOf(const Record& rec, int field) {
  if (field < 0 || size_t(field) >= rec.values.size() || rec.kind->fields[size_t(field)].type != FieldType::kArray)
    return nullptr;
  // The value holds a position in the record's list of arrays, not the array itself, so it is
  // checked against that list before use. The pointer returned belongs to the record.
  const uint32_t a = rec.values[size_t(field)].array;
  return a < rec.arrays.size() ? &rec.arrays[a] : nullptr;
}

// The elements of `list` as the pass's attachments, by the fields `f`: type,
// index, object and, with `surface` (a "BucketSurface"), format, pitch, bpp.
void TakeAttachments(RenderPass& p, const Array& list, const int* f, bool surface) {
  for (uint32_t i = 0; i < list.elements.size(); ++i) {
    // The limit counts what the pass already holds, and the flag is set only when an element is
    // really left out: a list that just fills the limit is not marked as cut.
    if (p.attachments.size() >= FramePassCollector::kMaxAttachments) {
      p.attachmentsCut = true;
      break;
    }
    const Record& e = list[i];
    PassAttachment& a = p.attachments.emplace_back();
    a.type.assign(Text(e, f[0]));
    a.index = U32(e, f[1]);
    a.object = Num(e, f[2]);
    if (!surface) continue;
    a.format = U32(e, f[3]);
    a.pitch = U32(e, f[4]);
    a.bpp = U32(e, f[5]);
  }
}

// The bytes of one bin of the pass.
void SetBinBytes(RenderPass& p) {
  uint64_t bpp = 0;
  for (const PassAttachment& a : p.attachments) bpp += a.bpp;
  // The first factor is widened so that the product is made in 64 bits. For example, 256 x 192
  // pixels with 4 samples and two attachments of 4 bytes take 256 * 192 * 4 * 8 = 1572864 bytes.
  // Samples of 0, not logged, count as 1.
  p.binBytes = uint64_t(p.binWidth) * p.binHeight * std::max(p.samples, 1u) * bpp;
}

}  // namespace

const int* FramePassCollector::ElementFields::For(const KindDef* k, const char* const* names, size_t n) {
  // Looks the names up only when the element kind changes, as a bin list can be long and its
  // elements share one kind. Each ElementFields must be used with one list of names, since a
  // change of names alone is not noticed.
  if (kind != k) {
    kind = k;
    for (size_t i = 0; i < n; ++i) field[i] = FieldIndex(k, names[i]);
  }
  return field;
}

bool FramePassCollector::ReadsValuesOf(const KindDef& kind) { return TableOf(kind.name) != nullptr; }

void FramePassCollector::KeepNumbers(std::vector<uint64_t> numbers) {
  // The numbers must come sorted in ascending order, because Close finds a frame's number by
  // binary search. An empty list still counts as a choice and keeps no frame.
  numbers_ = std::move(numbers);
  byNumbers_ = true;
}

void FramePassCollector::KeepWhen(std::function<bool(uint64_t number, uint64_t index)> keep) {
  // Asked in Close only when KeepNumbers was not called.
  keepWhen_ = std::move(keep);
}

const FramePassCollector::KindInfo& FramePassCollector::InfoOf(const KindDef* kind) {
  KindInfo& info = infos_[kind->id];
  // The slot is found by id but trusted only for the same definition; another KindDef under that
  // id has its fields looked up again.
  if (info.kind == kind) return info;
  info = KindInfo{};
  info.kind = kind;
  // A kind is marked as ignored first and unmarked only once it proves to be a record kind with a
  // table. Element kinds stay marked, since they are read through the arrays of their record.
  ignored_[kind->id] = kind;
  if (kind->isElement) return info;
  const KindTable* table = TableOf(kind->name);
  if (!table) return info;
  ignored_[kind->id] = nullptr;
  static const std::pair<const KindTable*, Role> kRoles[] = {
      {&kStart, Role::kStart}, {&kRendering, Role::kRendering}, {&kEnd, Role::kEnd},   {&kBucket, Role::kBucket},
      {&kBinning, Role::kBinning}, {&kFlush, Role::kFlush},     {&kGmem, Role::kGmem}, {&kResolve, Role::kResolve},
      {&kCopy, Role::kCopy}};
  for (const auto& [t, role] : kRoles)
    if (t == table) info.role = role;
  Lookup(kind, *table, info.field);
  info.numberAt = NumberAt(*kind, info.field[0]);
  if (info.role == Role::kResolve || info.role == Role::kCopy) {
    // Source, its type, destination, its type.
    const int source = info.field[0], destination = info.field[1];
    info.field[0] = source;
    // Each search starts just past its resource, because the two memory types have the same name.
    // With the source at 0 and the destination at 2, the types are found at 1 and 3; a search from
    // the start would give 1 for both.
    info.field[1] = source >= 0 ? FieldIndex(kind, "eGraphics Memory Type", size_t(source) + 1) : -1;
    info.field[2] = destination;
    info.field[3] = destination >= 0 ? FieldIndex(kind, "eGraphics Memory Type", size_t(destination) + 1) : -1;
  }
  return info;
}

RenderPass* FramePassCollector::NewPass(uint32_t id, uint64_t offset) {
  // The pass is counted before the limit is tested, so passCount also covers passes that are not
  // kept. The two flags must be cleared for either outcome, or a flush could be tied to the end of
  // an earlier pass.
  ++current_.passCount;
  ended_ = false;
  flushTaken_ = false;
  if (current_.passes.size() >= kMaxPasses) {
    building_ = -1;
    return nullptr;
  }
  // Passes of earlier frames are taken up again for the storage of their lists and texts, which
  // saves allocations on each frame.
  if (!spare_.empty()) {
    current_.passes.push_back(std::move(spare_.back()));
    spare_.pop_back();
  } else {
    current_.passes.emplace_back();
  }
  RenderPass& p = current_.passes.back();
  // Everything back to its start, the storage of its lists and texts kept.
  std::vector<PassAttachment> attachments = std::move(p.attachments);
  std::vector<PassBin> bins = std::move(p.bins);
  std::string texts[4] = {std::move(p.mode), std::move(p.reason), std::move(p.flush), std::move(p.end)};
  // Assigning a fresh RenderPass resets its plain fields together; the lists and texts were moved
  // out beforehand and go back in empty. A new list or text needs the same treatment only to keep
  // its storage.
  p = RenderPass{};
  attachments.clear(), bins.clear();
  for (std::string& t : texts) t.clear();
  p.attachments = std::move(attachments);
  p.bins = std::move(bins);
  p.mode = std::move(texts[0]), p.reason = std::move(texts[1]), p.flush = std::move(texts[2]), p.end = std::move(texts[3]);
  p.bucket = id;
  p.offset = offset;
  building_ = int32_t(current_.passes.size() - 1);
  return &p;
}

RenderPass* FramePassCollector::PassFor(uint32_t id, uint64_t offset, bool any) {
  // Finds the pass a record belongs to, or starts one. A record with the open pass's id joins it,
  // and another id begins a new pass. With `any`, for records that carry no id, the open pass is
  // taken whatever its id, and none is started. Null means that the record is to be left out.
  if (building_ >= 0) {
    RenderPass& p = current_.passes[size_t(building_)];
    if (p.bucket == id || any) return &p;
  } else if (skipping_ && (skipId_ == id || any)) {
    return nullptr;
  }
  if (any) return nullptr;  // no pass to add to
  RenderPass* p = NewPass(id, offset);
  // When the limit refused the pass, its id is remembered. Its later records then return null
  // above instead of calling NewPass again and being counted as further passes.
  skipping_ = p == nullptr;
  skipId_ = id;
  return p;
}

void FramePassCollector::AddEvent(FrameEvent::Kind kind, const Record& rec, const KindInfo& info) {
  // Counted before the limit, so that the text writer can say how many events were not kept.
  ++current_.eventCount;
  if (current_.events.size() >= kMaxEvents) return;
  FrameEvent& e = current_.events.emplace_back();
  e.kind = kind;
  e.offset = rec.offset;
  // `after` counts the passes kept so far, the open one included, while `pass` is the index of a
  // pass still running. During the second pass an event gets after 2 and pass 1; once that pass
  // has ended, after 2 and pass -1.
  e.after = uint32_t(current_.passes.size());
  e.pass = building_ >= 0 && !ended_ ? building_ : -1;
  if (kind == FrameEvent::kFlush) {
    NameInto(e.reason, rec, info.field[0]);
    return;
  }
  // These positions are the ones InfoOf rearranged: source, its type, destination, its type.
  e.source = Num(rec, info.field[0]);
  NameInto(e.sourceType, rec, info.field[1]);
  e.destination = Num(rec, info.field[2]);
  NameInto(e.destinationType, rec, info.field[3]);
}

void FramePassCollector::TakeBucket(const Record& rec, const KindInfo& info) {
  const int* f = info.field;
  // "Bucket" can come before or after the pass's other records, so it may start the pass itself.
  RenderPass* p = PassFor(U32(rec, f[0]), rec.offset, false);
  if (!p) return;
  p->hasBucket = true;
  NameInto(p->mode, rec, f[1]);
  NameInto(p->reason, rec, f[2]);
  p->groups = U32(rec, f[3]);
  p->width = U32(rec, f[4]);
  p->height = U32(rec, f[5]);
  p->binWidth = U32(rec, f[6]);
  p->binHeight = U32(rec, f[7]);
  p->binsX = U32(rec, f[8]);
  p->binsY = U32(rec, f[9]);
  p->object = Num(rec, f[10]);
  // Framebuffer object 0 stands for the window's own surface.
  p->window = p->object == 0;
  p->name = U32(rec, f[11]);
  p->loadMask = U32(rec, f[12]);
  p->storeMask = U32(rec, f[13]);
  p->vertices = Num(rec, f[14]);
  // The draws of "BucketRendering" win in either order: here they are not overwritten, and there
  // they are assigned without a test.
  if (!p->hasRendering) p->draws = U32(rec, f[15]);
  p->instances = Num(rec, f[16]);
  // The bucket's surfaces replace attachments taken earlier from "BinningConfig", as they also
  // carry format, pitch and bytes a pixel, which SetBinBytes needs. Without a usable array the
  // earlier ones stay.
  if (const Array* surfaces = ArrayOf(rec, f[17]); surfaces && surfaces->kind) {
    p->attachments.clear();
    p->attachmentsCut = false;
    TakeAttachments(*p, *surfaces, surfaceFields_.For(surfaces->kind, kSurface.fields, 6), true);
  }
  if (const Array* bins = ArrayOf(rec, f[18]); bins && bins->kind) {
    p->bins.clear();
    // The logged count is kept apart from the bins stored, so that Grid can tell a bin dropped by
    // the limits below from one that is not in the log.
    p->binCount = bins->count;
    const int* b = binFields_.For(bins->kind, kBin.fields, 9);
    for (uint32_t i = 0; i < bins->elements.size(); ++i) {
      // Two limits apply, one for the pass and one for the sum over the frame's passes, so many
      // passes with large grids cannot add up without bound.
      if (p->bins.size() >= kMaxBins || frameBins_ >= kMaxFrameBins) break;
      const Record& e = (*bins)[i];
      p->bins.push_back({U32(e, b[0]), U32(e, b[1]), U32(e, b[2]), U32(e, b[3]), U32(e, b[4]), U32(e, b[5]),
                         U32(e, b[6]), U32(e, b[7]), U32(e, b[8])});
      ++frameBins_;
    }
  }
}

void FramePassCollector::TakeBinning(const Record& rec, const KindInfo& info) {
  const int* f = info.field;
  RenderPass* p = PassFor(0, rec.offset, true);
  if (!p) return;
  // The sample count is taken from here even after a "Bucket", which has none; the size and the
  // framebuffer are taken only while no "Bucket" has given them.
  p->samples = U32(rec, f[4]);
  if (!p->hasBucket) {
    p->object = Num(rec, f[0]);
    p->window = p->object == 0;
    p->name = U32(rec, f[1]);
    p->width = U32(rec, f[2]);
    p->height = U32(rec, f[3]);
  }
  // Its resources stand for the attachments when no bucket lists them.
  const Array* resources = ArrayOf(rec, f[5]);
  if (!resources || !resources->kind || !p->attachments.empty()) return;
  TakeAttachments(*p, *resources, resourceFields_.For(resources->kind, kResource.fields, 3), false);
}

void FramePassCollector::Prepare(Reader& reader) {
  // Having a reader is what switches the collector to keeping bytes. The pointer is used again in
  // Build, so the reader must live as long as frames are still to be built.
  reader_ = &reader;
  mapped_ = reader.mapped();
}

void FramePassCollector::FrameRecords::Clear() {
  // The lists are emptied but not released, ready for the next frame. The start of the skipping is
  // not touched; Reset sets it right after this call.
  records.clear();
  copies.clear();
  bytes = 0;
  cut = false;
  passes = 0;
}

const FramePasses& FramePassCollector::open() {
  if (reader_ && !openBuilt_) {
    // An open frame has no number or closing offset of its own yet, so it carries the number and
    // index held in last_, and an offset of 0.
    raw_.number = last_.number, raw_.index = last_.index, raw_.offset = 0;
    raw_.hasGmem = hasGmem_, raw_.gmemBytes = gmemBytes_;
    Build(raw_);
    openBuilt_ = true;
  }
  return current_;
}

// Where a 32-bit number of a record of numbers only (or the first field of
// any record) lies, for the records a lazy collector only keeps; -1: it
// cannot be read from the bytes alone.
int32_t FramePassCollector::NumberAt(const KindDef& k, int field) {
  if (field < 0 || size_t(field) >= k.types.size()) return -1;
  const FieldType t = k.types[size_t(field)];
  if (t != FieldType::kU32 && t != FieldType::kEnum) return -1;
  if (k.fixedSize && size_t(field) < k.valueOffsets.size()) return int32_t(k.valueOffsets[size_t(field)]);
  return field == 0 ? 0 : -1;
}

void FramePassCollector::TakeRecord(const Item& item, const KindInfo& info) {
  if (info.role == Role::kNone) return;
  const Record& rec = *item.record;
  if (!reader_) {
    Feed(rec, info);
    return;
  }
  // Lazy: the record kept aside for the frame's end; only what the next
  // frame needs to know (which pass was open) and the budget read now.
  const int32_t at = info.numberAt;
  // One byte precedes the values, so a field at 0 lies in bytes 1 to 4 and needs a record of at
  // least 5 bytes. A shorter record, or a field whose place is not known, gives 0.
  const uint32_t number = at >= 0 && 1 + size_t(at) + 4 <= rec.size ? Load32(item.bytes + 1 + at) : 0;
  switch (info.role) {
    case Role::kGmem:
      // The budget is held by the collector and not stored as a record, so it carries over to
      // later frames until another "GmemSize" comes.
      hasGmem_ = true;
      gmemBytes_ = number;
      return;
    case Role::kStart:
      // A start ends the skipping of a pass carried over from the frame before, just as it does in
      // Feed.
      rawSkipping_ = false;
      [[fallthrough]];
    case Role::kRendering:
    case Role::kBucket:
    case Role::kEnd:
      // The end of a pass leaves it as the current one too, since records with its id may still
      // follow, even beyond the frame's close.
      rawPassId_ = number;
      rawInPass_ = true;
      // Counted before the limits below, so the buckets of a cut frame still show in its pass
      // count.
      raw_.passes += info.role == Role::kBucket;
      break;
    default:
      break;
  }
  // Past the bounds nothing more of the frame is kept: a pass is whole or
  // left out.
  FrameRecords& r = raw_;
  if (r.cut || r.records.size() >= kMaxFrameRecords || r.bytes + item.size > kMaxFrameBytes) {
    // The flag holds until the frame is over: a small record after one that did not fit is left
    // out as well, even if there is room for it.
    r.cut = true;
    return;
  }
  RawRecord ref{item.bytes, 0, uint32_t(item.size), item.offset};
  if (!mapped_) {
    ref.bytes = nullptr;
    // A position is stored instead of a pointer, because `copies` may move its bytes when it
    // grows.
    ref.at = uint32_t(r.copies.size());
    r.copies.insert(r.copies.end(), item.bytes, item.bytes + item.size);
  }
  r.records.push_back(ref);
  r.bytes += size_t(item.size);
}

void FramePassCollector::Feed(const Record& rec, const KindInfo& info) {
  const int* f = info.field;
  switch (info.role) {
    case Role::kNone:
      return;
    case Role::kStart: {
      // Forgetting the open pass first makes PassFor start a new one even when the id is the same
      // as before, so a bucket id used twice in a frame gives two passes.
      building_ = -1;
      skipping_ = false;
      RenderPass* p = PassFor(U32(rec, f[0]), rec.offset, false);
      if (!p) return;
      p->object = Num(rec, f[1]);
      p->window = p->object == 0;
      p->name = U32(rec, f[2]);
      return;
    }
    case Role::kRendering: {
      RenderPass* p = PassFor(U32(rec, f[0]), rec.offset, false);
      if (!p) return;
      p->hasRendering = true;
      p->clears = U32(rec, f[1]);
      p->draws = U32(rec, f[2]);
      p->dispatches = U32(rec, f[3]);
      p->copies = U32(rec, f[4]);
      return;
    }
    case Role::kEnd: {
      RenderPass* p = PassFor(U32(rec, f[0]), rec.offset, false);
      // This must come after PassFor, which may start a pass and clear the flag. It is set even
      // when the pass is not kept.
      ended_ = true;
      if (!p) return;
      p->hasEnd = true;
      NameInto(p->end, rec, f[3]);
      return;
    }
    case Role::kBucket:
    case Role::kBinning:
      // Either may come first: the bin's bytes need both.
      if (info.role == Role::kBucket) TakeBucket(rec, info);
      else TakeBinning(rec, info);
      // Repeated after either record, since one brings the bin's size and the other the samples;
      // the later of the two leaves the complete figure.
      if (building_ >= 0) SetBinBytes(current_.passes[size_t(building_)]);
      return;
    case Role::kFlush:
      // The flush a pass ended for comes right after its end.
      if (building_ >= 0 && ended_ && !flushTaken_) {
        // Only one flush belongs to the end. In the order end, flush, flush, the first becomes the
        // pass's own and the second an event after the pass.
        flushTaken_ = true;
        NameInto(current_.passes[size_t(building_)].flush, rec, f[0]);
        return;
      }
      AddEvent(FrameEvent::kFlush, rec, info);
      return;
    case Role::kGmem:
      hasGmem_ = true;
      gmemBytes_ = Num(rec, f[0]);
      return;
    case Role::kResolve:
      AddEvent(FrameEvent::kResolve, rec, info);
      return;
    case Role::kCopy:
      AddEvent(FrameEvent::kCopy, rec, info);
      return;
  }
}

void FramePassCollector::Build(const FrameRecords& r) {
  FramePasses& f = current_;
  f.number = r.number;
  f.index = r.index;
  f.offset = r.offset;
  f.hasGmem = r.hasGmem;
  f.gmemBytes = r.gmemBytes;
  building_ = -1;
  // The replay begins in the state the reading was in at the frame's start, so the first records
  // of a pass begun in the frame before are left out again.
  skipping_ = r.startSkipping;
  skipId_ = r.startSkipId;
  ended_ = flushTaken_ = false;
  frameBins_ = 0;
  for (const RawRecord& raw : r.records) {
    Item item;
    const uint8_t* bytes = raw.bytes ? raw.bytes : r.copies.data() + raw.at;
    // A record that cannot be decoded again is passed over, and the rest of the frame is still
    // built.
    if (!reader_->Redecode(bytes, raw.size, raw.offset, &item)) continue;
    const Record& rec = *item.record;
    const KindInfo& info = infos_[rec.kind->id].kind == rec.kind ? infos_[rec.kind->id] : InfoOf(rec.kind);
    Feed(rec, info);
  }
  // The replay knows only the records kept. If 40 buckets were read and the kept ones give 30
  // passes, the count stays 40, and the writers can tell that 10 are missing.
  f.passCount = std::max(f.passCount, r.passes);
  f.recordsCut = r.cut;
}

void FramePassCollector::ClearPasses() {
  FramePasses& f = current_;
  // Passes go to spare_ for NewPass to use again. Number, index and budget are left as they are,
  // since Build and Close overwrite them.
  for (RenderPass& p : f.passes) spare_.push_back(std::move(p));
  f.passes.clear();
  f.events.clear();
  f.passCount = 0;
  f.eventCount = 0;
  f.offset = 0;
  f.recordsCut = false;
  frameBins_ = 0;
  building_ = -1;
}

void FramePassCollector::BuildAside() {
  for (const auto& [index, records] : aside_) {
    // current_ serves as the workspace: each frame is built in it, copied out and cleared away
    // before the next, or the passes of two frames would mix.
    Build(records);
    built_[index] = current_;
    ClearPasses();
  }
  aside_.clear();
}

bool FramePassCollector::SetAside(bool now) {
  // Refused when there is no last frame to take, or when definitions have come since it closed, as
  // its bytes would then be decoded by a different schema.
  if (!reader_ || !hasLast_ || last_.generation != reader_->schema().generation()) return false;
  // A closed frame can be taken once; a second call before the next close returns false.
  hasLast_ = false;
  if (now) {
    Build(last_);
    built_[last_.index] = current_;
    ClearPasses();
    return true;
  }
  // Its bytes copied: pages of the mapped file behind the reader are given
  // back, and mapping them in again costs more than the copy.
  FrameRecords& r = aside_[last_.index];
  r = std::move(last_);
  last_ = FrameRecords{};
  // Without a mapped file the bytes were copied as they were read and moved along with the list
  // above, so only references into the mapping need this step.
  if (mapped_) {
    for (RawRecord& ref : r.records) {
      ref.at = uint32_t(r.copies.size());
      r.copies.insert(r.copies.end(), ref.bytes, ref.bytes + ref.size);
      ref.bytes = nullptr;
    }
  }
  return true;
}

void FramePassCollector::Drop(uint64_t index) {
  // The frame may be in either list, as BuildAside moves frames from the first to the second.
  aside_.erase(index);
  built_.erase(index);
}

void FramePassCollector::Close(uint64_t offset) {
  if (!reader_) {
    FramePasses& f = current_;
    f.number = summary_.lastFrameNumber();
    // The index counts from 0. The summary has to see the closing record before the collector
    // does: otherwise the first frame would give 0 - 1, which wraps around.
    f.index = summary_.frames() - 1;
    f.offset = offset;
    f.hasGmem = hasGmem_;
    f.gmemBytes = gmemBytes_;
    bool keep = false;
    if (byNumbers_) keep = std::binary_search(numbers_.begin(), numbers_.end(), f.number);
    else if (keepWhen_) keep = keepWhen_(f.number, f.index);
    else if (keep_) keep = keep_(f);
    if (keep) kept_.push_back(f);
    Reset();
    return;
  }
  FrameRecords& r = raw_;
  r.number = summary_.lastFrameNumber();
  r.index = summary_.frames() - 1;
  r.offset = offset;
  r.hasGmem = hasGmem_;
  r.gmemBytes = gmemBytes_;
  r.generation = reader_->schema().generation();
  // Definitions came since frames were set aside: those are built now.
  if (!aside_.empty() && aside_.begin()->second.generation != r.generation) BuildAside();
  bool keep = false;
  if (byNumbers_ || keepWhen_) {
    // The number and index are known without decoding, so here a frame is built only when it is
    // wanted.
    keep = byNumbers_ ? std::binary_search(numbers_.begin(), numbers_.end(), r.number) : keepWhen_(r.number, r.index);
    if (keep) Build(r);
  } else if (keep_) {
    // This test looks at the passes themselves, so each frame has to be built before it can be
    // asked about.
    Build(r);
    keep = keep_(current_);
  }
  if (keep) kept_.push_back(current_);
  ClearPasses();
  Reset();
}

// Ready for the next frame; what the frame's last pass left open decides
// whether the next frame's first records still belong to it (left out).
void FramePassCollector::Reset() {
  if (reader_) {
    // The frame closed becomes the last one; the next begins with its
    // pass, if one was open, left out.
    std::swap(raw_, last_);
    hasLast_ = true;
    raw_.Clear();
    // Skipping goes on through a frame without pass records: if a pass was being left out and
    // nothing new began, the next frame still leaves it out.
    raw_.startSkipping = rawInPass_ || rawSkipping_;
    raw_.startSkipId = rawPassId_;
    rawSkipping_ = raw_.startSkipping;
    rawInPass_ = false;
    return;
  }
  // The open pass's id must be read before ClearPasses, which empties the list and sets building_
  // to -1.
  if (building_ >= 0) {
    skipping_ = true;
    skipId_ = current_.passes[size_t(building_)].bucket;
  }
  ClearPasses();
}

namespace {

void Key(Output& out, bool& first, const char* key) {
  // Each object has its own `first`, so a nested object starts without a comma while the outer one
  // goes on with its own. The key is written as it stands and must need no escaping.
  if (!first) out.Put(',');
  first = false;
  out.Put('"');
  out.Append(key);
  out.Append("\":");
}

void Hex(Output& out, uint64_t v) {
  // Written as a string, because many JSON readers hold numbers as doubles, which are exact only
  // up to 2^53, and an object's address may be larger.
  out.Put('"');
  out.Hex(v);
  out.Put('"');
}

void TextOrNull(Output& out, const std::string& s) {
  if (s.empty()) out.Append("null");
  else AppendJsonString(out, s);
}

}  // namespace

void WriteFrameJson(Output& out, const FramePasses& frame) {
  bool first = true;
  out.Put('{');
  Key(out, first, "frame"), out.Number(frame.number);
  Key(out, first, "index"), out.Number(frame.index);
  Key(out, first, "offset"), out.Number(frame.offset);
  Key(out, first, "gmemBytes");
  // Null tells a log without a budget from one that states 0 bytes.
  if (frame.hasGmem) out.Number(frame.gmemBytes);
  else out.Append("null");
  Key(out, first, "passCount"), out.Number(frame.passCount);
  Key(out, first, "recordsCut"), out.Append(frame.recordsCut ? "true" : "false");
  Key(out, first, "passes");
  out.Put('[');
  for (size_t i = 0; i < frame.passes.size(); ++i) {
    const RenderPass& p = frame.passes[i];
    if (i) out.Put(',');
    bool f = true;
    out.Put('{');
    Key(out, f, "bucket"), out.Number(p.bucket);
    Key(out, f, "offset"), out.Number(p.offset);
    Key(out, f, "framebuffer");
    out.Append(p.window ? "{\"window\":true" : "{\"window\":false");
    out.Append(",\"name\":"), out.Number(p.name);
    out.Append(",\"object\":"), Hex(out, p.object);
    out.Put('}');
    Key(out, f, "attachments");
    out.Put('[');
    for (size_t k = 0; k < p.attachments.size(); ++k) {
      const PassAttachment& a = p.attachments[k];
      if (k) out.Put(',');
      bool g = true;
      out.Put('{');
      Key(out, g, "type"), AppendJsonString(out, a.type);
      Key(out, g, "index"), out.Number(a.index);
      Key(out, g, "object"), Hex(out, a.object);
      Key(out, g, "format"), out.Number(a.format);
      Key(out, g, "bpp"), out.Number(a.bpp);
      Key(out, g, "pitch"), out.Number(a.pitch);
      out.Put('}');
    }
    out.Put(']');
    Key(out, f, "attachmentsCut"), out.Append(p.attachmentsCut ? "true" : "false");
    const std::pair<const char*, uint64_t> numbers[] = {
        {"width", p.width},     {"height", p.height},         {"samples", p.samples},
        {"draws", p.draws},     {"clears", p.clears},         {"dispatches", p.dispatches},
        {"copies", p.copies},   {"vertices", p.vertices},     {"instances", p.instances}};
    for (const auto& [key, v] : numbers) Key(out, f, key), out.Number(v);
    Key(out, f, "mode"), TextOrNull(out, p.mode);
    Key(out, f, "reason"), TextOrNull(out, p.reason);
    const std::pair<const char*, uint64_t> grid[] = {
        {"binWidth", p.binWidth}, {"binHeight", p.binHeight}, {"binsX", p.binsX},         {"binsY", p.binsY},
        {"groups", p.groups},     {"loadMask", p.loadMask},   {"storeMask", p.storeMask}, {"binBytes", p.binBytes},
        {"binCount", p.binCount}};
    for (const auto& [key, v] : grid) Key(out, f, key), out.Number(v);
    Key(out, f, "bins");
    out.Put('[');
    for (size_t k = 0; k < p.bins.size(); ++k) {
      const PassBin& b = p.bins[k];
      if (k) out.Put(',');
      // Doubled braces are how the format library writes a single one. The scissor's four numbers
      // are in the order top, left, bottom, right, which a reader of the JSON has to know.
      fmt::format_to(std::back_inserter(out.buf()),
                     "{{\"group\":{},\"x\":{},\"y\":{},\"scissor\":[{},{},{},{}],\"load\":{},\"store\":{}}}", b.group,
                     b.x, b.y, b.top, b.left, b.bottom, b.right, b.load, b.store);
    }
    out.Put(']');
    Key(out, f, "flush"), TextOrNull(out, p.flush);
    Key(out, f, "end"), TextOrNull(out, p.end);
    out.Put('}');
  }
  out.Put(']');
  Key(out, first, "eventCount"), out.Number(frame.eventCount);
  Key(out, first, "events");
  out.Put('[');
  for (size_t i = 0; i < frame.events.size(); ++i) {
    const FrameEvent& e = frame.events[i];
    if (i) out.Put(',');
    // Indexed by the event's kind, so the order here must match that of the enumeration.
    static const char* const kKinds[] = {"resolve", "copy", "flush"};
    out.Append("{\"kind\":\"");
    out.Append(kKinds[e.kind]);
    out.Append("\",\"offset\":"), out.Number(e.offset);
    out.Append(",\"pass\":");
    // The index counts from 0 within "passes"; null stands for an event outside a running pass.
    if (e.pass >= 0) out.Number(uint64_t(e.pass));
    else out.Append("null");
    out.Append(",\"after\":"), out.Number(e.after);
    if (e.kind == FrameEvent::kFlush) {
      out.Append(",\"reason\":"), AppendJsonString(out, e.reason);
    } else {
      out.Append(",\"source\":{\"object\":"), Hex(out, e.source);
      out.Append(",\"type\":"), AppendJsonString(out, e.sourceType);
      out.Append("},\"destination\":{\"object\":"), Hex(out, e.destination);
      out.Append(",\"type\":"), AppendJsonString(out, e.destinationType);
      out.Put('}');
    }
    out.Put('}');
  }
  out.Put(']');
  out.Put('}');
  out.MaybeFlush();
}

}  // namespace lumlog

namespace lumlog {

namespace {

std::string Ordinal(uint64_t n) {
  // The last two digits are looked at first for 11 to 13: 112 gives "112th", while 121 gives
  // "121st" and 103 "103rd".
  const uint64_t tens = n % 100, ones = n % 10;
  const char* suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

void Event(Output& out, const FrameEvent& e, const char* indent) {
  auto to = std::back_inserter(out.buf());
  out.Append(indent);
  if (e.kind == FrameEvent::kFlush) {
    out.Append("flush ");
    AppendShown(out, e.reason);
  } else {
    out.Append(e.kind == FrameEvent::kResolve ? "MSAA resolve " : "copy ");
    fmt::format_to(to, "{:#x} (", e.source);
    AppendShown(out, e.sourceType);
    fmt::format_to(to, ") into {:#x} (", e.destination);
    AppendShown(out, e.destinationType);
    out.Put(')');
  }
  fmt::format_to(to, ", at {}\n", OffsetText(e.offset));
}

// The bins as characters, row by row: what each loads and stores.
void Grid(Output& out, const RenderPass& p) {
  auto to = std::back_inserter(out.buf());
  uint32_t columns = p.binsX, rows = p.binsY;
  // The grid is widened to hold each bin listed, whatever the bucket says: with binsX of 4 and a
  // bin at x 5, there are 6 columns.
  for (const PassBin& b : p.bins) columns = std::max(columns, b.x + 1), rows = std::max(rows, b.y + 1);
  const uint32_t shownColumns = std::min(columns, kGridColumns), shownRows = std::min(rows, kGridRows);
  const bool cut = p.bins.size() < p.binCount;
  // Places start out as unknown or absent and are overwritten by the bins that are there. With a
  // cut list a gap cannot be called empty, hence the question mark.
  std::vector<std::string> lines(shownRows, std::string(shownColumns, cut ? '?' : '-'));
  for (const PassBin& b : p.bins) {
    // Besides hiding what is not shown, this test keeps the indexes within `lines`.
    if (b.x >= shownColumns || b.y >= shownRows) continue;
    lines[b.y][b.x] = b.load && b.store ? 'B' : b.load ? 'L' : b.store ? 'S' : '.';
  }
  out.Append("  bins, one character each (B loads and stores, L loads, S stores, . neither");
  out.Append(cut ? ", ? not kept" : ", - no bin in the log");
  out.Append("):\n");
  for (const std::string& line : lines) fmt::format_to(to, "    {}\n", line);
  if (shownColumns < columns || shownRows < rows)
    fmt::format_to(to, "    (the first {} columns and {} rows of {}x{} shown)\n", shownColumns, shownRows, columns,
                   rows);
}

void Pass(Output& out, const FramePasses& frame, size_t i) {
  const RenderPass& p = frame.passes[i];
  auto to = std::back_inserter(out.buf());
  // The total is the counted one, so it can exceed the number of passes printed.
  fmt::format_to(to, "\nPass {} of {}: ", i + 1, frame.passCount);
  if (p.window) out.Append("the EGL surface (framebuffer 0)");
  else fmt::format_to(to, "framebuffer object {} ({:#x})", p.name, p.object);
  fmt::format_to(to, ", bucket {}, at {}\n", p.bucket, OffsetText(p.offset));
  fmt::format_to(to, "  {}x{}, {}; draws {}, clears {}, dispatches {}, copies {}; vertices {}, instances {}\n",
                 p.width, p.height,
                 p.samples == 0 ? std::string("samples not logged")
                                : fmt::format("{} sample{}", p.samples, p.samples == 1 ? "" : "s"),
                 p.draws, p.clears, p.dispatches, p.copies, p.vertices, p.instances);
  for (size_t k = 0; k < p.attachments.size(); ++k) {
    const PassAttachment& a = p.attachments[k];
    out.Append(k == 0 ? "  attachments: " : "               ");
    AppendShown(out, a.type);
    fmt::format_to(to, " {} at {:#x}", a.index, a.object);
    // Attachments taken from "BinningConfig" have none of the three, and the zeros would look like
    // logged values.
    if (a.bpp || a.format || a.pitch)
      fmt::format_to(to, ", format {:#x}, {} byte{} a pixel, pitch {}", a.format, a.bpp, a.bpp == 1 ? "" : "s",
                     a.pitch);
    out.Put('\n');
  }
  if (p.attachments.empty()) out.Append("  attachments: none in the log\n");
  if (p.attachmentsCut) fmt::format_to(to, "               (only the first {} kept)\n", FramePassCollector::kMaxAttachments);
  if (p.hasBucket) {
    out.Append("  mode ");
    AppendShown(out, p.mode);
    out.Append(": ");
    AppendShown(out, p.reason);
    out.Put('\n');
    const uint32_t bins = p.binCount;
    if (bins <= 1)
      fmt::format_to(to, "  {} bin of {}x{}", bins, p.binWidth, p.binHeight);
    else
      fmt::format_to(to, "  bins of {}x{}, a grid of {}x{} ({} bins) in {} group{}", p.binWidth, p.binHeight,
                     p.binsX, p.binsY, bins, p.groups, p.groups == 1 ? "" : "s");
    fmt::format_to(to, "; load mask {:#x}, store mask {:#x}\n", p.loadMask, p.storeMask);
    fmt::format_to(to, "  one bin takes {} bytes", p.binBytes);
    // The test for 0 avoids a division by zero. A bin of 1572864 bytes in a budget of 3145728
    // prints as 50%.
    if (frame.hasGmem && frame.gmemBytes)
      fmt::format_to(to, ", {:.0f}% of the GMEM budget", 100.0 * double(p.binBytes) / double(frame.gmemBytes));
    out.Put('\n');
    if (bins > 1 || p.bins.size() > 1) Grid(out, p);
  } else {
    out.Append("  no \"Bucket\" record: mode and bins not logged\n");
  }
  for (const FrameEvent& e : frame.events)
    if (e.pass == int32_t(i)) Event(out, e, "  in the pass: ");
  out.Append("  ended: ");
  if (p.end.empty()) out.Append("no \"BucketEnd\" record");
  else AppendShown(out, p.end);
  if (!p.flush.empty()) {
    out.Append(", flush ");
    AppendShown(out, p.flush);
  }
  out.Put('\n');
}

}  // namespace

void WriteFrameText(Output& out, const FramePasses& frame) {
  auto to = std::back_inserter(out.buf());
  fmt::format_to(to, "Frame {} (the log's {} frame, closed at {}): {} pass{}", frame.number,
                 Ordinal(frame.index + 1), OffsetText(frame.offset), frame.passCount,
                 frame.passCount == 1 ? "" : "es");
  if (frame.hasGmem) fmt::format_to(to, ", GMEM budget {} bytes\n", frame.gmemBytes);
  else out.Append(", no GMEM budget in the log\n");
  // Prints the events outside a running pass that come after the given number of kept passes. The
  // heading waits for the first match, so nothing is printed where there are none.
  auto between = [&](uint32_t after) {
    bool any = false;
    for (const FrameEvent& e : frame.events) {
      if (e.pass >= 0 || e.after != after) continue;
      if (!any) {
        out.Put('\n');
        if (after == 0) out.Append("Before the first pass:\n");
        else fmt::format_to(to, "After pass {}:\n", after);
      }
      any = true;
      Event(out, e, "  ");
    }
  };
  for (size_t i = 0; i < frame.passes.size(); ++i) {
    between(uint32_t(i));
    Pass(out, frame, i);
  }
  // The loop stops before this number, so events after the last kept pass need a call of their
  // own. With 3 passes the calls run from 0 to 3.
  between(uint32_t(frame.passes.size()));
  if (frame.passes.size() < frame.passCount)
    fmt::format_to(to, "\n... {} more passes not kept (at most {} a frame)\n", frame.passCount - frame.passes.size(),
                   FramePassCollector::kMaxPasses);
  if (frame.recordsCut)
    fmt::format_to(to, "\n... the frame's records past {} bytes not kept: its last passes are missing\n",
                   FramePassCollector::kMaxFrameBytes);
  if (frame.events.size() < frame.eventCount)
    fmt::format_to(to, "\n... {} more resolves, copies or flushes not kept (at most {} a frame)\n",
                   frame.eventCount - frame.events.size(), FramePassCollector::kMaxEvents);
  out.MaybeFlush();
}

}  // namespace lumlog
