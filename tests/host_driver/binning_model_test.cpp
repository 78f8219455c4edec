// The binning model against the rules of host-driver/README.md ("Render
// passes and binning"), one row per case. Every expected value is worked out
// from those rules by hand, in the row's comment; the model's code is not
// consulted.
//
// Defaults of a row: a GMEM budget of 1 MiB, binning from 4 draws.
#include "host-driver/binning_model.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace host_driver {
namespace {

constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kColor0 = 1u << 0;
constexpr uint32_t kDepth = 1u << kDepthSlot;
constexpr uint32_t kStencil = 1u << kStencilSlot;

// Attachments by kind.
PassSurface Color(uint32_t w, uint32_t h, uint32_t bpp = 4, uint32_t samples = 1) {
  return {kColor0, w, h, bpp, samples, false};
}
PassSurface Depth(uint32_t w, uint32_t h, uint32_t bpp = 4) { return {kDepth, w, h, bpp, 1, false}; }
PassSurface Stencil(uint32_t w, uint32_t h) { return {kStencil, w, h, 1, 1, false}; }
PassSurface DepthStencil(uint32_t w, uint32_t h) { return {kDepth | kStencil, w, h, 4, 1, false}; }
// The draw surface's own depth and stencil (a window's or a pbuffer's).
PassSurface Surface(PassSurface s) {
  s.surfaceDepthStencil = true;
  return s;
}

struct Row {
  const char* name;
  std::vector<PassSurface> surfaces;
  uint32_t clearedSlots;
  uint32_t draws, clears, dispatches, copies;
  uint32_t gmemBytes;
  uint32_t binningDraws;
  // Expected.
  RenderMode mode;
  ModeReason reason;
  uint32_t width, height, samples, bytesPerPixel;
  uint32_t binWidth, binHeight, binsX, binsY, groups;
  uint32_t loadMask, storeMask;
  // Every bin when the grid is small; otherwise the ones listed, found by
  // their column and row.
  std::vector<Bin> bins;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr RenderMode kDirect = RenderMode::kDirect;
constexpr RenderMode kBinning = RenderMode::kBinning;
constexpr ModeReason kNoDraws = ModeReason::kNoDraws;
constexpr ModeReason kTooLarge = ModeReason::kBinTooLarge;
constexpr ModeReason kLowCount = ModeReason::kLowCount;
constexpr ModeReason kHeuristics = ModeReason::kHeuristics;

// A bin: group, column, row, top, left, bottom, right, load, store.
Bin B(uint32_t group, uint32_t x, uint32_t y, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right,
      uint32_t load, uint32_t store) {
  return {group, x, y, top, left, bottom, right, load, store};
}

const Row kRows[] = {
    // 1000x300 RGBA8: sides rounded up to 1008x304, 1008*304*4 = 1225728 >
    // 1 MiB; the longer side halved, 504 rounded up to 512: 512*304*4 =
    // 622592 fits. Bins: 1000/512 up = 2 columns, 300/304 up = 1 row; the
    // last column cut at 1000. Five draws: binned. Colour cleared whole
    // before the first draw: not loaded; stored.
    {"WideFboHalvesItsWidth", {Color(1000, 300)}, kColor0, 5, 1, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 1000, 300, 1, 4, 512, 304, 2, 1, 1, 0b0, 0b1,
     {B(0, 0, 0, 0, 0, 300, 512, 0b0, 0b1), B(0, 1, 0, 0, 512, 300, 1000, 0b0, 0b1)}},
    // 200x700 RGBA8 and a depth-stencil buffer in both slots (one surface,
    // 4 bytes): 8 bytes a pixel. 208x704*8 = 1171456 > 1 MiB; the height
    // halved to 352: 208*352*8 = 585728 fits. 1 column, 700/352 up = 2 rows,
    // one group per row. Four draws, the threshold itself: binned. Colour
    // cleared whole, depth-stencil not: only it loads; an object's
    // attachments are all stored.
    {"TallFboAtTheDrawThresholdIsBinned", {Color(200, 700), DepthStencil(200, 700)}, kColor0, 4, 1, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 200, 700, 1, 8, 208, 352, 1, 2, 2, 0b10, 0b11,
     {B(0, 0, 0, 0, 0, 352, 200, 0b10, 0b11), B(1, 0, 1, 352, 0, 700, 200, 0b10, 0b11)}},
    // The same one draw above the threshold: binned the same.
    {"TallFboAboveTheDrawThreshold", {Color(200, 700), DepthStencil(200, 700)}, kColor0, 5, 1, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 200, 700, 1, 8, 208, 352, 1, 2, 2, 0b10, 0b11,
     {B(0, 0, 0, 0, 0, 352, 200, 0b10, 0b11), B(1, 0, 1, 352, 0, 700, 200, 0b10, 0b11)}},
    // One below: fewer draws than the threshold, direct: one bin, the whole
    // pass (not rounded up).
    {"TallFboBelowTheDrawThresholdIsDirect", {Color(200, 700), DepthStencil(200, 700)}, kColor0, 3, 1, 0, 0, kMiB,
     4, kDirect, kLowCount, 200, 700, 1, 8, 200, 700, 1, 1, 1, 0b10, 0b11,
     {B(0, 0, 0, 0, 0, 700, 200, 0b10, 0b11)}},
    // A threshold of 1 property: a single draw may bin.
    {"ThresholdOfOneBinsOneDraw", {Color(200, 700), DepthStencil(200, 700)}, kColor0, 1, 1, 0, 0, kMiB, 1,
     kBinning, kHeuristics, 200, 700, 1, 8, 208, 352, 1, 2, 2, 0b10, 0b11,
     {B(0, 0, 0, 0, 0, 352, 200, 0b10, 0b11), B(1, 0, 1, 352, 0, 700, 200, 0b10, 0b11)}},
    // A square: the width is halved first. 1024x1024*4 = 4 MiB > 2 MiB;
    // 512x1024*4 = 2 MiB fits (at most the budget): 2 columns, 1 row.
    {"SquareHalvesItsWidthFirst", {Color(1024, 1024)}, 0, 8, 0, 0, 0, 2 * kMiB, 4,
     kBinning, kHeuristics, 1024, 1024, 1, 4, 512, 1024, 2, 1, 1, 0b1, 0b1,
     {B(0, 0, 0, 0, 0, 1024, 512, 0b1, 0b1), B(0, 1, 0, 0, 512, 1024, 1024, 0b1, 0b1)}},
    // The README's example: 1024x1024 RGBA8 in 1 MiB: 512x1024 (2 MiB) does
    // not fit, then the height: 512x512 fits. 2x2 bins, a group per row.
    {"SquareInFourBins", {Color(1024, 1024)}, kColor0, 5, 1, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 1024, 1024, 1, 4, 512, 512, 2, 2, 2, 0b0, 0b1,
     {B(0, 0, 0, 0, 0, 512, 512, 0, 1), B(0, 1, 0, 0, 512, 512, 1024, 0, 1), B(1, 0, 1, 512, 0, 1024, 512, 0, 1),
      B(1, 1, 1, 512, 512, 1024, 1024, 0, 1)}},
    // 60x50 rounds up to 64x64, 16384 bytes: one bin fits at once. One bin:
    // direct, the bin the pass itself.
    {"ExactlyOneBinIsDirect", {Color(60, 50)}, kColor0, 10, 1, 0, 0, kMiB, 4,
     kDirect, kLowCount, 60, 50, 1, 4, 60, 50, 1, 1, 1, 0b0, 0b1, {B(0, 0, 0, 0, 0, 50, 60, 0, 1)}},
    // 64x64 RGBA8 in 1000 bytes: halved to 16x16, 1024 bytes, still more.
    {"SmallestBinDoesNotFit", {Color(64, 64)}, 0, 10, 0, 0, 0, 1000, 4,
     kDirect, kTooLarge, 64, 64, 1, 4, 64, 64, 1, 1, 1, 0b1, 0b1, {B(0, 0, 0, 0, 0, 64, 64, 1, 1)}},
    // 528x512 RGBA8 in 1024 bytes: 16x16 bins fit exactly, but 33x32 = 1056
    // of them are more than 1024.
    {"MoreThan1024BinsIsDirect", {Color(528, 512)}, 0, 10, 0, 0, 0, 1024, 4,
     kDirect, kTooLarge, 528, 512, 1, 4, 528, 512, 1, 1, 1, 0b1, 0b1, {B(0, 0, 0, 0, 0, 512, 528, 1, 1)}},
    // 512x512 likewise: 32x32 = 1024 bins, not more: binned.
    {"Exactly1024BinsAreBinned", {Color(512, 512)}, 0, 10, 0, 0, 0, 1024, 4,
     kBinning, kHeuristics, 512, 512, 1, 4, 16, 16, 32, 32, 32, 0b1, 0b1,
     {B(0, 0, 0, 0, 0, 16, 16, 1, 1), B(0, 1, 0, 0, 16, 16, 32, 1, 1), B(1, 0, 1, 16, 0, 32, 16, 1, 1),
      B(31, 31, 31, 496, 496, 512, 512, 1, 1)}},
    // 4 samples of RGBA8: 16 bytes a pixel. 304x256*16 = 1245184 > 1 MiB;
    // the width halved, 152 up to 160: 160*256*16 = 655360 fits; 300/160 up
    // = 2 columns.
    {"MultisampledFbo", {Color(300, 256, 4, 4)}, kColor0, 6, 1, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 300, 256, 4, 16, 160, 256, 2, 1, 1, 0b0, 0b1,
     {B(0, 0, 0, 0, 0, 256, 160, 0, 1), B(0, 1, 0, 0, 160, 256, 300, 0, 1)}},
    // 256x256 of 16 bytes is 1 MiB itself: fits in one bin, direct.
    {"MultisampledOneBinAtTheBudget", {Color(256, 256, 4, 4)}, kColor0, 6, 1, 0, 0, kMiB, 4,
     kDirect, kLowCount, 256, 256, 4, 16, 256, 256, 1, 1, 1, 0b0, 0b1, {B(0, 0, 0, 0, 0, 256, 256, 0, 1)}},
    // The samples of the most sampled surface; bytes of each with its own.
    {"MixedSamples", {Color(64, 64, 4, 4), Depth(64, 64, 4)}, 0, 6, 0, 0, 0, kMiB, 4,
     kDirect, kLowCount, 64, 64, 4, 20, 64, 64, 1, 1, 1, 0b11, 0b11, {B(0, 0, 0, 0, 0, 64, 64, 0b11, 0b11)}},
    // A window 640x480 with a depth-stencil buffer: 8 bytes. 640x480*8 >
    // 1 MiB, 320x480*8 = 1228800 > 1 MiB, then the height: 320x240*8 =
    // 614400 fits: 2x2. All cleared whole first: nothing loads; the
    // surface's depth-stencil is not stored.
    {"WindowWithDepthStencil", {Color(640, 480), Surface(DepthStencil(640, 480))}, kColor0 | kDepth | kStencil, 20,
     1, 0, 0, kMiB, 4, kBinning, kHeuristics, 640, 480, 1, 8, 320, 240, 2, 2, 2, 0b00, 0b01,
     {B(0, 0, 0, 0, 0, 240, 320, 0, 1), B(0, 1, 0, 0, 320, 240, 640, 0, 1), B(1, 0, 1, 240, 0, 480, 320, 0, 1),
      B(1, 1, 1, 240, 320, 480, 640, 0, 1)}},
    // A window with a stencil buffer only (1 byte), nothing cleared: both
    // load, the stencil is not stored. 112x112*5 fits: one bin, direct.
    {"WindowWithStencilOnly", {Color(100, 100), Surface(Stencil(100, 100))}, 0, 4, 0, 0, 0, kMiB, 4,
     kDirect, kLowCount, 100, 100, 1, 5, 100, 100, 1, 1, 1, 0b11, 0b01, {B(0, 0, 0, 0, 0, 100, 100, 0b11, 0b01)}},
    // A window with depth only (2 bytes): 6 bytes; 400x400*6 = 960000
    // fits: one bin. Depth cleared whole, colour not: the colour loads.
    {"WindowWithDepthOnly", {Color(400, 400), Surface(Depth(400, 400, 2))}, kDepth, 9, 1, 0, 0, kMiB, 4,
     kDirect, kLowCount, 400, 400, 1, 6, 400, 400, 1, 1, 1, 0b01, 0b01, {B(0, 0, 0, 0, 0, 400, 400, 0b01, 0b01)}},
    // An object with depth and stencil apart: 4 + 4 + 1 = 9 bytes.
    // 512x512*9 > 1 MiB, 256x512*9 = 1179648 > 1 MiB, 256x256*9 fits: 2x2.
    // Depth and stencil cleared whole, colour not; all three stored.
    {"FboWithDepthAndStencilApart", {Color(512, 512), Depth(512, 512), Stencil(512, 512)}, kDepth | kStencil, 4, 1,
     0, 0, kMiB, 4, kBinning, kHeuristics, 512, 512, 1, 9, 256, 256, 2, 2, 2, 0b001, 0b111,
     {B(0, 0, 0, 0, 0, 256, 256, 1, 7), B(0, 1, 0, 0, 256, 256, 512, 1, 7), B(1, 0, 1, 256, 0, 512, 256, 1, 7),
      B(1, 1, 1, 256, 256, 512, 512, 1, 7)}},
    // A depth-stencil buffer cleared in its depth alone still loads (its
    // stencil is kept).
    {"DepthStencilClearedInDepthOnlyLoads", {Color(128, 128), DepthStencil(128, 128)}, kColor0 | kDepth, 2, 1, 0, 0,
     kMiB, 4, kDirect, kLowCount, 128, 128, 1, 8, 128, 128, 1, 1, 1, 0b10, 0b11,
     {B(0, 0, 0, 0, 0, 128, 128, 0b10, 0b11)}},
    // Clears after the first draw clear nothing the pass may skip loading
    // (the recorder passes no cleared slots): all load.
    {"ClearsAfterTheFirstDrawLoad", {Color(128, 128), DepthStencil(128, 128)}, 0, 2, 3, 0, 0, kMiB, 4,
     kDirect, kLowCount, 128, 128, 1, 8, 128, 128, 1, 1, 1, 0b11, 0b11, {B(0, 0, 0, 0, 0, 128, 128, 0b11, 0b11)}},
    // The pass is as large as its smallest attachment, side by side.
    {"SmallestSidesOfTheAttachments", {Color(800, 480), Depth(700, 600)}, 0, 4, 0, 0, 0, kMiB, 4,
     kBinning, kHeuristics, 700, 480, 1, 8, 352, 240, 2, 2, 2, 0b11, 0b11,
     {B(0, 0, 0, 0, 0, 240, 352, 3, 3), B(0, 1, 0, 0, 352, 240, 700, 3, 3), B(1, 0, 1, 240, 0, 480, 352, 3, 3),
      B(1, 1, 1, 240, 352, 480, 700, 3, 3)}},
    // No draws: direct whatever the grid would be (1000x300 would be 2 bins).
    {"ClearsOnlyIsNoDraws", {Color(1000, 300)}, kColor0, 0, 2, 0, 0, kMiB, 4,
     kDirect, kNoDraws, 1000, 300, 1, 4, 1000, 300, 1, 1, 1, 0b0, 0b1, {B(0, 0, 0, 0, 0, 300, 1000, 0, 1)}},
    {"DispatchesOnlyIsNoDraws", {Color(1000, 300)}, 0, 0, 0, 3, 0, kMiB, 4,
     kDirect, kNoDraws, 1000, 300, 1, 4, 1000, 300, 1, 1, 1, 0b1, 0b1, {B(0, 0, 0, 0, 0, 300, 1000, 1, 1)}},
    {"CopiesOnlyIsNoDraws", {Color(1000, 300)}, 0, 0, 0, 0, 2, kMiB, 4,
     kDirect, kNoDraws, 1000, 300, 1, 4, 1000, 300, 1, 1, 1, 0b1, 0b1, {B(0, 0, 0, 0, 0, 300, 1000, 1, 1)}},
    // An attachment of unknown size (never defined by a recorded call): the
    // pass has size 0, one bin of 0x0.
    {"UnknownSize", {Color(0, 0)}, 0, 5, 0, 0, 0, kMiB, 4,
     kDirect, kLowCount, 0, 0, 1, 4, 0, 0, 1, 1, 1, 0b1, 0b1, {B(0, 0, 0, 0, 0, 0, 0, 1, 1)}},
};

class BinningModel : public ::testing::TestWithParam<Row> {};

TEST_P(BinningModel, DecidesAsTheRulesSay) {
  const Row& row = GetParam();
  PassDescription pass{};
  ASSERT_LE(row.surfaces.size(), kMaxPassSurfaces);
  for (const PassSurface& surface : row.surfaces) pass.surfaces[pass.surfaceCount++] = surface;
  pass.clearedSlots = row.clearedSlots;
  pass.draws = row.draws;
  pass.clears = row.clears;
  pass.dispatches = row.dispatches;
  pass.copies = row.copies;
  pass.gmemBytes = row.gmemBytes;
  pass.binningDraws = row.binningDraws;

  const BinningDecision d = DecideBinning(pass);
  EXPECT_EQ(d.mode, row.mode);
  EXPECT_EQ(d.reason, row.reason);
  EXPECT_EQ(d.width, row.width);
  EXPECT_EQ(d.height, row.height);
  EXPECT_EQ(d.samples, row.samples);
  EXPECT_EQ(d.bytesPerPixel, row.bytesPerPixel);
  EXPECT_EQ(d.binWidth, row.binWidth);
  EXPECT_EQ(d.binHeight, row.binHeight);
  EXPECT_EQ(d.binsX, row.binsX);
  EXPECT_EQ(d.binsY, row.binsY);
  EXPECT_EQ(d.groups, row.groups);
  EXPECT_EQ(d.loadMask, row.loadMask);
  EXPECT_EQ(d.storeMask, row.storeMask);

  const bool everyBin = row.bins.size() == static_cast<size_t>(row.binsX) * row.binsY;
  if (everyBin) {
    // In the order the bucket lists them: row by row, left to right.
    size_t i = 0;
    for (uint32_t y = 0; y < d.binsY; ++y) {
      for (uint32_t x = 0; x < d.binsX && i < row.bins.size(); ++x, ++i) {
        EXPECT_EQ(row.bins[i].x, x) << "the table lists bin " << i << " out of order";
        EXPECT_EQ(row.bins[i].y, y) << "the table lists bin " << i << " out of order";
      }
    }
  }
  for (const Bin& want : row.bins) {
    SCOPED_TRACE("bin " + std::to_string(want.x) + "," + std::to_string(want.y));
    const Bin got = BinAt(d, want.x, want.y);
    EXPECT_EQ(got.group, want.group);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.loadMask, want.loadMask);
    EXPECT_EQ(got.storeMask, want.storeMask);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, BinningModel, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host_driver
