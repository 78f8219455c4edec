// The binning model (binning_model.h); the rules are the README's.
#include "binning_model.h"

namespace host_driver {

namespace {

uint32_t RoundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }
// Without a division where one step covers the value (a pass in one bin):
// a division takes tens of cycles.
uint32_t Ceil(uint32_t value, uint32_t step) {
  if (value <= step) return value != 0 ? 1 : 0;
  return (value + step - 1) / step;
}

}  // namespace

BinningDecision DecideBinning(const PassDescription& pass) {
  BinningDecision d{};
  d.samples = 1;
  for (uint32_t i = 0; i < pass.surfaceCount && i < kMaxPassSurfaces; ++i) {
    const PassSurface& surface = pass.surfaces[i];
    const uint32_t samples = surface.samples > 1 ? surface.samples : 1;
    if (samples > d.samples) d.samples = samples;
    d.bytesPerPixel += surface.bytesPerPixel * samples;
    if (surface.width != 0 && (d.width == 0 || surface.width < d.width)) d.width = surface.width;
    if (surface.height != 0 && (d.height == 0 || surface.height < d.height)) d.height = surface.height;
    // Loaded unless everything it holds was cleared whole before any draw.
    if ((surface.slots & ~pass.clearedSlots) != 0 || surface.slots == 0) d.loadMask |= 1u << i;
    if (!surface.surfaceDepthStencil) d.storeMask |= 1u << i;
  }

  // From the whole pass, halve the longer side (the width of a square) to
  // a multiple of the step until one bin of every surface fits.
  uint32_t binWidth = RoundUp(d.width > 0 ? d.width : 1, kBinStep);
  uint32_t binHeight = RoundUp(d.height > 0 ? d.height : 1, kBinStep);
  bool fits = true;
  while (static_cast<uint64_t>(binWidth) * binHeight * d.bytesPerPixel > pass.gmemBytes) {
    if (binWidth <= kBinStep && binHeight <= kBinStep) {
      fits = false;
      break;
    }
    if (binWidth >= binHeight) {
      binWidth = RoundUp(binWidth / 2, kBinStep);
    } else {
      binHeight = RoundUp(binHeight / 2, kBinStep);
    }
  }
  const uint32_t binsX = d.width > 0 ? Ceil(d.width, binWidth) : 1;
  const uint32_t binsY = d.height > 0 ? Ceil(d.height, binHeight) : 1;
  if (static_cast<uint64_t>(binsX) * binsY > kMaxBins) fits = false;

  if (pass.draws == 0) {
    d.mode = RenderMode::kDirect, d.reason = ModeReason::kNoDraws;
  } else if (!fits) {
    d.mode = RenderMode::kDirect, d.reason = ModeReason::kBinTooLarge;
  } else if (pass.draws < pass.binningDraws || binsX * binsY == 1) {
    d.mode = RenderMode::kDirect, d.reason = ModeReason::kLowCount;
  } else {
    d.mode = RenderMode::kBinning, d.reason = ModeReason::kHeuristics;
  }
  if (d.mode == RenderMode::kDirect) {
    // One bin, the whole pass.
    d.binWidth = d.width, d.binHeight = d.height, d.binsX = 1, d.binsY = 1;
  } else {
    d.binWidth = binWidth, d.binHeight = binHeight, d.binsX = binsX, d.binsY = binsY;
  }
  d.groups = d.binsY;
  return d;
}

Bin BinAt(const BinningDecision& d, uint32_t x, uint32_t y) {
  Bin bin{};
  bin.group = y;
  bin.x = x;
  bin.y = y;
  bin.left = x * d.binWidth;
  bin.top = y * d.binHeight;
  bin.right = bin.left + d.binWidth < d.width ? bin.left + d.binWidth : d.width;
  bin.bottom = bin.top + d.binHeight < d.height ? bin.top + d.binHeight : d.height;
  bin.loadMask = d.loadMask;
  bin.storeMask = d.storeMask;
  return bin;
}

}  // namespace host_driver
