// The binning model: what a tiling GPU's driver decides for one render pass
// (README, "Render passes and binning"), as a pure function of the pass.
//
// No GL, no log, no context and no allocation: the recorder
// (recording.cpp) describes the pass, asks for the decision and turns it
// into records, and the model's table of cases
// (tests/host_driver/binning_model_test.cpp) builds against this file alone.
#pragma once

#include <stdint.h>

namespace host_driver {

// Attachment slots of a framebuffer: colour 0 to 7, then depth and stencil.
constexpr uint32_t kColorSlots = 8;
constexpr uint32_t kDepthSlot = 8;
constexpr uint32_t kStencilSlot = 9;
constexpr uint32_t kAttachmentSlots = 10;
constexpr uint32_t kAllColorSlots = (1u << kColorSlots) - 1;

// Bin sides are multiples of this; a pass of more bins renders direct.
constexpr uint32_t kBinStep = 16;
constexpr uint32_t kMaxBins = 1024;
// Surfaces of one pass: each attachment once (as many as the slots).
constexpr uint32_t kMaxPassSurfaces = kAttachmentSlots;

// One surface of the pass: an attachment, once even when it is in two
// slots (a depth-stencil buffer attached as both).
struct PassSurface {
  uint32_t slots;          // the slots it is attached in, bit per slot
  uint32_t width, height;  // 0 when its size is unknown
  uint32_t bytesPerPixel;
  uint32_t samples;  // 0 counts as 1
  // The draw surface's own depth or stencil buffer: not kept past the pass.
  bool surfaceDepthStencil;
};

struct PassDescription {
  PassSurface surfaces[kMaxPassSurfaces];
  uint32_t surfaceCount;
  uint32_t clearedSlots;  // slots cleared whole before the first draw
  uint32_t draws, clears, dispatches, copies;
  uint32_t gmemBytes;     // the budget one bin of every surface must fit
  uint32_t binningDraws;  // fewer draws: rendered direct
};

enum class RenderMode : uint32_t { kDirect, kBinning };
enum class ModeReason : uint32_t { kNoDraws, kBinTooLarge, kLowCount, kHeuristics };

struct BinningDecision {
  RenderMode mode;
  ModeReason reason;
  uint32_t width, height;  // the pass's: the smallest known side of its surfaces
  uint32_t samples;        // the most of any surface
  uint32_t bytesPerPixel;  // of one pixel of every surface, samples included
  uint32_t binWidth, binHeight;
  uint32_t binsX, binsY;
  uint32_t groups;  // one per row of bins
  uint32_t loadMask, storeMask;  // by surface index
};

struct Bin {
  uint32_t group;
  uint32_t x, y;  // column and row
  // The bin's rectangle within the pass, bounded by its size.
  uint32_t top, left, bottom, right;
  uint32_t loadMask, storeMask;
};

BinningDecision DecideBinning(const PassDescription& pass);
// The bin in column `x`, row `y` of the decision's grid.
Bin BinAt(const BinningDecision& decision, uint32_t x, uint32_t y);

}  // namespace host_driver
