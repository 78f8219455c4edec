// Bucket records and the chunked bucket buffer, and the collected
// attachment and binning configuration records, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lum_bin_log.h"
#include "tests/binlog/bin_log_fixture.h"
#include "tests/support/fault_injection.h"

namespace lum_test {
namespace {

using lum_platform::Fault;

// Compared byte for byte as the text of the DriverFlow record that takes the place of a dropped
// bucket, so it must match the library's wording exactly.
constexpr char kOverflow[] =
    "ERROR: Attempted to log a Bucket Binning Config "
    "but ran out of space in buffer";

// Shared inputs for the bucket tests. Start hands the library pointers to layout_ and heuristics_,
// and ExpectSurface reads layout_ again later, so a test must not call Layout between logging
// surfaces and building their expected bytes.
class BucketLogTest : public BinLogTest {
 protected:
  void SetUp() override {
    BinLogTest::SetUp();
    // 0x37 sets bits 0, 1, 2, 4 and 5, which is why ExpectHead expects 1 in each of the five
    // "used" fields. 0xDEAD marks the one member that must not show up in the record: the expected
    // head goes from 10 straight to 20.
    heuristics_ = LumPuntHeuristics{0x37, 100, 10, 0xDEAD, 20, 30, 40, 50};
    fbo_.name = 77;
  }

  // A layout of `count` surfaces; surface i has address 0x1000 * (i + 1).
  void Layout(uint32_t count, uint32_t depth, uint32_t stencil) {
    layout_ = LumRenderingLayout{};
    // Fills the whole array whatever `count` is, so a test can raise surfaceCount afterwards and
    // still have set values in each slot. A depth or stencil index at or above `count` matches no
    // logged surface.
    for (uint32_t i = 0; i < LumRenderingLayoutMaxSurfaces; ++i) {
      layout_.surfaces[i] = LumRenderingSurface{0x1000ull * (i + 1), 40 + i, 4, 256 * (i + 1), {9, 9, 9}};
    }
    layout_.depthSurfaceIndex = depth;
    layout_.stencilSurfaceIndex = stencil;
    layout_.surfaceCount = count;
    layout_.activeSurfacesMask = 0x5;
  }

  // With a non-empty layout this call appends the head and then one element per surface, so tests
  // that want the bare 117-byte head call Layout(0, ...) first.
  void Start(LumBinLog* log, uint32_t bucketId, const LumFramebufferObject* fbo) {
    log->BucketProcessingStart(bucketId, 1, 2, 13, 4, 1920, 1080, 256, 128, 8, 9, 0xF0, 0x0F, fbo, &layout_,
                               &heuristics_);
  }

  // The head the library must append for Start(bucketId, fbo): 117 bytes.
  void ExpectHead(BinLogBytes& x, uint32_t bucketId, const LumFramebufferObject* fbo) {
    // The two definitions go straight to the file, not into the bucket buffer. They therefore stay
    // in the output even when the bucket itself is dropped, and they are not part of the 117
    // bytes: 1 for the id, 9 * 4 for the first line of values, 32 for the second, 7 * 4 for the
    // heuristics and 5 * 4 for the used flags.
    x.Define("BucketBinInfo");
    x.Define("BucketSurface");
    x.Begin("Bucket").U32(bucketId).U32(1).U32(2).U32(13).U32(4).U32(1920).U32(1080).U32(256).U32(128);
    x.U32(8).U32(9).Ptr(fbo).U32(fbo != nullptr ? fbo->name : 0).U32(0xF0).U32(0x0F).U32(0x5);
    x.U32(100).U32(10).U32(20).U32(30).U32(40).U32(50).U32(0x37);
    x.U32(1).U32(1).U32(1).U32(1).U32(1);  // geometry, feedback, compute, tessellation, inline blit
  }
  // The caller names the type instead of having it derived from the layout indices, so each test
  // states the classification it expects. The size is 26 bytes plus the label with its terminator:
  // 32 for "color" and "depth", 34 for "stencil".
  void ExpectSurface(BinLogBytes& x, uint32_t i, const char* type) {
    const LumRenderingSurface& s = layout_.surfaces[i];
    x.Begin("BucketSurface").Str(type).U32(i).U64(s.gfxMem).U32(s.pixelFormat).U32(s.pitch).U32(s.bpp).End();
  }

  // Bytes in the bucket buffer.
  static uint32_t Buffered(const LumBinLog* log) {
    // Chunks before the current one count as full. With 256-byte chunks, index 1 and 29 bytes used
    // give 285; a chunk that has just been filled is still index 0 with 256 used.
    return log->bucketChunkIndex * log->bucketChunkSize + log->bucketChunkUsed;
  }

  LumRenderingLayout layout_{};
  LumPuntHeuristics heuristics_{};
  LumFramebufferObject fbo_{};
};

TEST_F(BucketLogTest, BucketWithSurfacesBinGroupsAndDirectRecords) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(3, 1, 2);
  log->BucketStart(5, &fbo_);
  Start(log, 5, &fbo_);
  log->BucketBinInfoGroupXY(1, 2, 3);
  log->BucketBinInfoScissor(4, 5, 6, 7);
  log->BucketBinInfoLoad(8);
  log->BucketBinInfoStore(9);
  log->BucketBinInfoFinalize();
  log->BucketBinInfoFinalize();  // unchanged values: an identical element
  log->BucketBinGroupFinalize();
  // Replaces just the first three bin values. Scissor, load and store keep what was set for the
  // first group, so the next element reads 2, 0, 0 followed by 4 to 9.
  log->BucketBinInfoGroupXY(2, 0, 0);
  log->BucketBinInfoFinalize();
  log->BucketBinGroupFinalize();
  // Direct records between the start and the finalize reach the file first.
  log->DrawArrays(1, 2, 3, 4);
  // The last argument comes first in the record: 9, then 1 to 4.
  log->BucketRendering(1, 2, 3, 4, 9);
  log->BucketEnd(5, nullptr);
  log->BucketFinalize();
  // Finalizing rewinds the buffer to its start, ready for the next bucket.
  EXPECT_EQ(log->bucketChunkIndex, 0u);
  EXPECT_EQ(log->bucketChunkUsed, 0u);

  // The builder writes in call order; the buffered part (head, elements,
  // group and bucket end markers) is then moved behind the direct records.
  BinLogBytes x = Expected();
  x.Begin("BucketStart").U32(5).Ptr(&fbo_).U32(77).End();
  ExpectHead(x, 5, &fbo_);
  // Stepping back 117 bytes puts the cut after the definitions, which are in the file before the
  // direct records, and before the buffered head.
  const size_t bucketFrom = x.size() - 117;
  ExpectSurface(x, 0, "color");
  ExpectSurface(x, 1, "depth");
  ExpectSurface(x, 2, "stencil");
  for (int i = 0; i < 2; ++i)
    x.Begin("BucketBinInfo").U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9).End();
  // Closes the first bin group. The two End calls after the next element close the second group
  // and then the bucket.
  x.End();
  x.Begin("BucketBinInfo").U32(2).U32(0).U32(0).U32(4).U32(5).U32(6).U32(7).U32(8).U32(9).End();
  x.End();
  x.End();
  const size_t bucketTo = x.size();
  x.Begin("DrawArrays").U32(1).U32(2).U32(3).U32(4).End();
  x.Begin("BucketRendering").U32(9).U32(1).U32(2).U32(3).U32(4).End();
  x.Begin("BucketEnd").U32(5).U64(0).U32(0).U32(0).End();

  const std::vector<uint8_t>& b = x.bytes();
  // Joins three ranges: everything up to the head, then the direct records that follow the bucket,
  // then the bucket itself.
  std::vector<uint8_t> expected(b.begin(), b.begin() + bucketFrom);
  expected.insert(expected.end(), b.begin() + bucketTo, b.end());
  expected.insert(expected.end(), b.begin() + bucketFrom, b.begin() + bucketTo);
  EXPECT_TRUE(SameBytes(Close(log), expected));
}

// Sizes fixed by the format: the head, the three surface labels, a bin.
TEST_F(BucketLogTest, ElementSizes) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(0, 1, 2);
  Start(log, 1, nullptr);
  EXPECT_EQ(Buffered(log), 117u);
  // One surface at index 0 with changing roles: no match gives "color", a depth match "depth", a
  // stencil match "stencil", and a match on both gives "depth", hence 32 and not 34.
  struct {
    uint32_t depth, stencil, size;
  } const surfaces[] = {{1, 2, 32}, {0, 2, 32}, {1, 0, 34}, {0, 0, 32}};
  for (const auto& s : surfaces) {
    Layout(1, s.depth, s.stencil);
    const uint32_t before = Buffered(log);
    log->BucketLayout(&layout_);
    EXPECT_EQ(Buffered(log) - before, s.size) << s.depth << " " << s.stencil;
  }
  // The buffer holds 117 + 32 + 32 + 34 + 32 = 247 bytes here. The 38-byte bin, an id, nine 32-bit
  // values and an end marker, ends at 285, so it is split at byte 256.
  const uint32_t before = Buffered(log);
  log->BucketBinInfoFinalize();  // crosses into the second chunk
  EXPECT_EQ(Buffered(log) - before, 38u);
  log->Destroy(&context_);
}

// Each punt flag bit lands in its own "used" field: geometry (bit 2),
// transform feedback (bit 4), compute (bit 0), tessellation (bit 1), inline
// blit (bit 5), in that field order; bit 3 names nothing.
TEST_F(BucketLogTest, PuntFlagBitsSelectTheirUsedFields) {
  const struct {
    uint32_t flags;
    uint32_t used[5];  // geometry, feedback, compute, tessellation, inline blit
  } cases[] = {
      {0x01, {0, 0, 1, 0, 0}}, {0x02, {0, 0, 0, 1, 0}}, {0x04, {1, 0, 0, 0, 0}}, {0x08, {0, 0, 0, 0, 0}},
      {0x10, {0, 1, 0, 0, 0}}, {0x20, {0, 0, 0, 0, 1}}, {0xFFFFFFC0u, {0, 0, 0, 0, 0}},
  };
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  Layout(0, 1, 2);
  for (const auto& c : cases) {
    // The raw flags are also expected unchanged as the last heuristics value, so bits without a
    // used field remain in the record. The head is spelled out below because ExpectHead assumes
    // 0x37 and five ones.
    heuristics_.puntFlags = c.flags;
    Start(log, c.flags, nullptr);
    log->BucketFinalize();
    x.Define("BucketBinInfo");
    x.Define("BucketSurface");
    x.Begin("Bucket").U32(c.flags).U32(1).U32(2).U32(13).U32(4).U32(1920).U32(1080).U32(256).U32(128);
    x.U32(8).U32(9).U64(0).U32(0).U32(0xF0).U32(0x0F).U32(0x5);
    x.U32(100).U32(10).U32(20).U32(30).U32(40).U32(50).U32(c.flags);
    for (uint32_t used : c.used) x.U32(used);
    x.End();
  }
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

// Depth is tested before stencil, and a surface matching both yields one element, not two.
TEST_F(BucketLogTest, SurfaceAtDepthAndStencilIndexIsDepth) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  Layout(1, 0, 0);
  Start(log, 3, &fbo_);
  log->BucketFinalize();
  ExpectHead(x, 3, &fbo_);
  ExpectSurface(x, 0, "depth");
  x.End();
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

TEST_F(BucketLogTest, SurfaceCountBeyondTheLayoutIsBounded) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(0, 1, 2);
  Start(log, 1, nullptr);
  // Raised after Start, which saw a count of 0 and logged no surfaces, so the difference measures
  // BucketLayout alone. The count must be cut to the array's size: ten elements, 322 bytes.
  layout_.surfaceCount = LumRenderingLayoutMaxSurfaces + 5;
  const uint32_t before = Buffered(log);
  log->BucketLayout(&layout_);
  // 8 colour surfaces of 32 bytes, depth 32, stencil 34.
  EXPECT_EQ(Buffered(log) - before, 8 * 32u + 32 + 34);
  log->Destroy(&context_);
}

// With 256-byte chunks: a bucket of exactly 4096 bytes (closing end marker
// included) is written whole; one byte more and it is replaced by the error
// record. The bucket is padded with BucketMemcpy after its head.
struct FitCase {
  uint32_t total;  // bytes of the bucket including its closing end marker
  bool written;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FitCase.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.total << " bytes"; }

class BucketFitTest : public BucketLogTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(BucketFitTest, SixteenChunksHoldTheBucket) {
  const FitCase& c = GetParam();
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  Layout(0, 1, 2);
  Start(log, 1, nullptr);
  // Totals must be at least 118, since the subtraction is unsigned. For 4097 the pad is 3979
  // bytes, so head and pad fill the 4096 bytes exactly and it is the closing marker that no longer
  // fits; the whole bucket is still dropped.
  const std::vector<uint8_t> pad(c.total - 117 - 1, 0xA5);
  log->BucketMemcpy(pad.data(), static_cast<unsigned>(pad.size()));
  log->BucketFinalize();
  ExpectHead(x, 1, nullptr);
  if (c.written) {
    x.Raw(pad).End();
    EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
  } else {
    // Keeps the definitions and cuts off the head, which never reached the file.
    std::vector<uint8_t> expected(x.bytes().begin(), x.bytes().end() - 117);
    BinLogBytes error = x;
    const size_t mark = error.size();
    error.Begin("DriverFlow").Str(kOverflow).End();
    expected.insert(expected.end(), error.bytes().begin() + mark, error.bytes().end());
    EXPECT_TRUE(SameBytes(Close(log), expected));
  }
}

// 256 and 257 lie on either side of the first chunk's end, 4096 and 4097 on either side of the
// capacity of 16 * 256; at 9000 the padding alone is already too large.
INSTANTIATE_TEST_SUITE_P(Sizes, BucketFitTest,
                         ::testing::Values(FitCase{256, true}, FitCase{257, true}, FitCase{4096, true},
                                           FitCase{4097, false}, FitCase{9000, false}),
                         [](const auto& info) { return std::to_string(info.param.total) + "Bytes"; });

TEST_F(BucketLogTest, ClosingMarkerStartsTheNextChunk) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(0, 1, 2);
  Start(log, 1, nullptr);
  const std::vector<uint8_t> pad(256 - 117, 0x11);
  log->BucketMemcpy(pad.data(), static_cast<unsigned>(pad.size()));
  EXPECT_EQ(log->bucketChunkIndex, 0u);
  EXPECT_EQ(log->bucketChunkUsed, 256u);
  // Filling a chunk to its last byte does not allocate the next one. That waits for the next
  // append, here the closing marker written by BucketFinalize.
  EXPECT_EQ(log->bucketChunks[1], nullptr);
  log->BucketFinalize();
  EXPECT_NE(log->bucketChunks[1], nullptr);  // kept for the next bucket
  BinLogBytes x = Expected();
  ExpectHead(x, 1, nullptr);
  x.Raw(pad).End();
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

TEST_F(BucketLogTest, OverflowThenNormalBucket) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(0, 1, 2);
  Start(log, 1, nullptr);
  const std::vector<uint8_t> big(5000, 0x22);
  EXPECT_FALSE(log->BucketMemcpy(big.data(), static_cast<unsigned>(big.size())));
  // Once an append has failed, later ones fail too, even for a single byte, until BucketFinalize
  // reports the bucket and clears the state.
  EXPECT_FALSE(log->BucketMemcpy(big.data(), 1));
  log->BucketFinalize();
  Start(log, 2, &fbo_);
  log->BucketFinalize();

  BinLogBytes x = Expected();
  ExpectHead(x, 1, nullptr);
  std::vector<uint8_t> expected(x.bytes().begin(), x.bytes().end() - 117);
  const size_t mark = x.size();
  x.Begin("DriverFlow").Str(kOverflow).End();
  ExpectHead(x, 2, &fbo_);
  x.End();
  expected.insert(expected.end(), x.bytes().begin() + mark, x.bytes().end());
  EXPECT_TRUE(SameBytes(Close(log), expected));
}

// The first chunk fails at creation and again at the first append: that
// bucket is reported; the next one gets its chunk.
TEST_F(BucketLogTest, FailedChunkAllocationDropsOnlyThatBucket) {
  Layout(0, 1, 2);
  LumBinLog* log;
  {
    // Open must succeed without its first chunk, and Start then retries the allocation. The fault
    // ends with this scope, so the retry for bucket 2 succeeds.
    ScopedFault fault(Fault::kBinLogChunkAlloc, 0, 2);
    log = Open();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->bucketChunks[0], nullptr);
    Start(log, 1, nullptr);
    log->BucketFinalize();
  }
  Start(log, 2, nullptr);
  log->BucketFinalize();
  EXPECT_NE(log->bucketChunks[0], nullptr);

  BinLogBytes x = Expected();
  ExpectHead(x, 1, nullptr);
  std::vector<uint8_t> expected(x.bytes().begin(), x.bytes().end() - 117);
  const size_t mark = x.size();
  x.Begin("DriverFlow").Str(kOverflow).End();
  ExpectHead(x, 2, nullptr);
  x.End();
  expected.insert(expected.end(), x.bytes().begin() + mark, x.bytes().end());
  EXPECT_TRUE(SameBytes(Close(log), expected));
}

// An unfinished bucket leaves its two definitions in the file but neither its head nor an overflow
// record.
TEST_F(BucketLogTest, DestroyDropsAnUnfinishedBucket) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  Layout(2, 1, 2);
  Start(log, 1, nullptr);
  BinLogBytes x = Expected();
  ExpectHead(x, 1, nullptr);
  std::vector<uint8_t> expected(x.bytes().begin(), x.bytes().end() - 117);
  EXPECT_TRUE(SameBytes(Close(log), expected));
}

struct DeferralCase {
  std::vector<LumBucketEndReason> reasons;
  // One value per BucketEnd call. The trailing 0 checks that a reason is used up once recorded and
  // not repeated.
  std::vector<uint32_t> recorded;  // by successive BucketEnd calls
};

void PrintTo(const DeferralCase& c, std::ostream* os) {
  for (LumBucketEndReason r : c.reasons) *os << r << " ";
}

class BucketEndReasonTest : public BucketLogTest, public ::testing::WithParamInterface<DeferralCase> {};

TEST_P(BucketEndReasonTest, SwitchAndReorderDeferThePendingReason) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  for (LumBucketEndReason r : GetParam().reasons) log->NextBucketEndReason(r);
  for (uint32_t recorded : GetParam().recorded) {
    log->BucketEnd(4, &fbo_);
    x.Begin("BucketEnd").U32(4).Ptr(&fbo_).U32(77).U32(recorded).End();
  }
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

// A switch or reorder reason set over a pending one goes first and the older follows: 7 then 3 is
// recorded as 3, 7, 0. Other reasons overwrite what is pending, so a switch followed by a punt
// records 9 and the 3 is lost.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BucketEndReasonTest,
    ::testing::Values(
        DeferralCase{{}, {0}},
        DeferralCase{{LumBucketEndReasonDepthAttachmentDependency, LumBucketEndReasonFboSwitch}, {3, 7, 0}},
        DeferralCase{{LumBucketEndReasonPunt, LumBucketEndReasonReorderFailRenderModeMismatch}, {12, 9, 0}},
        DeferralCase{{LumBucketEndReasonFboSwitch, LumBucketEndReasonPunt}, {9, 0}},
        DeferralCase{{LumBucketEndReasonFboSwitch}, {3, 0}}),
    [](const auto& info) {
      // Built from the numeric values so that each name is unique, as gtest requires, for example
      // "Reasons_7_3"; the empty sequence is plain "Reasons".
      std::string name = "Reasons";
      for (auto r : info.param.reasons) name += "_" + std::to_string(r);
      return name;
    });

TEST_F(BucketLogTest, FboAttachRecords) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  int resource = 0;

  // With nothing collected, the record is still written, holding just the call name, and the
  // attachment kind is defined regardless.
  log->FboAttachFinalize("glFramebufferTexture2D");
  x.Define("FboAttachment");
  x.Begin("FboAttach").Str("glFramebufferTexture2D").End();

  log->FboAttachDetails("color", 0, &fbo_, &resource);
  log->FboAttachDetails("depth", 1, nullptr, nullptr);
  fbo_.name = 78;  // names are read when the record is written
  log->FboAttachFinalize("glFramebufferRenderbuffer");
  x.Begin("FboAttach").Str("glFramebufferRenderbuffer");
  x.Begin("FboAttachment").Str("color").U32(0).Ptr(&fbo_).U32(78).Ptr(&resource).End();
  x.Begin("FboAttachment").Str("depth").U32(1).U64(0).U32(0).U64(0).End();
  x.End();

  // The table holds 11 entries, so the twelfth, index 11, is dropped silently. That 11 fit also
  // shows the previous finalize emptied the table, as two entries were collected before it.
  for (uint32_t i = 0; i < 12; ++i) log->FboAttachDetails("c", i, nullptr, nullptr);
  log->FboAttachFinalize("many");
  x.Begin("FboAttach").Str("many");
  for (uint32_t i = 0; i < 11; ++i) x.Begin("FboAttachment").Str("c").U32(i).U64(0).U32(0).U64(0).End();
  x.End();
  EXPECT_EQ(log->fboAttachmentCount, 0u);
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

TEST_F(BucketLogTest, BinningConfigRecords) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected();
  int resource = 0;

  // The same limit of 11 applies here: indices 0 to 10 are recorded, and the call with index 11
  // leaves no trace in the output.
  for (uint32_t i = 0; i < 12; ++i) log->BinningConfigResource("texture", i, &resource, i + 100, 0xFFFFFFFFu);
  log->BinningConfigFinalize(&fbo_, 640, 480, 4);
  x.Define("BinConfigResource");
  x.Begin("BinningConfig").Ptr(&fbo_).U32(77).U32(640).U32(480).U32(4);
  for (uint32_t i = 0; i < 11; ++i) {
    x.Begin("BinConfigResource").Str("texture").U32(i).Ptr(&resource).U32(i + 100).U32(0xFFFFFFFFu).End();
  }
  x.End();

  // The table starts over after a finalize.
  log->BinningConfigResource("", 3, nullptr, 0, 1);
  // A null framebuffer is recorded as pointer 0 and name 0, and just the one resource added since
  // the last finalize follows.
  log->BinningConfigFinalize(nullptr, 0, 0, 0);
  x.Begin("BinningConfig").U64(0).U32(0).U32(0).U32(0).U32(0);
  x.Begin("BinConfigResource").Str("").U32(3).U64(0).U32(0).U32(1).End();
  x.End();
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

}  // namespace
}  // namespace lum_test
