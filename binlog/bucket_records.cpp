// Bucket records and the bucket buffer.
//
// A "Bucket" record (head, surface elements, bin groups) is gathered in up
// to 16 chunks while the driver processes the bucket and reaches the file in
// one go at BucketFinalize, or not at all when it did not fit. The chunks are
// allocated on first need and kept for later buckets.
#include <string.h>

#include "binlog/writer.h"
#include "lum_bin_log.h"

using lum_binlog::AddressOf;
using lum_binlog::BucketSink;
using lum_binlog::Define;
using lum_binlog::Encoder;
using lum_binlog::NameOf;
using lum_binlog::WriteRecord;

namespace {

constexpr char kOverflowText[] =
    "ERROR: Attempted to log a Bucket Binning "
    "Config but ran out of space in buffer";

uint32_t Bit(uint32_t flags, uint32_t bit) { return (flags & bit) != 0 ? 1u : 0u; }

}  // namespace

void LumBinLog::BucketStart(unsigned bucketId, const LumFramebufferObject* fbo) {
  WriteRecord<StructIndexBucketStart>(this, uint32_t{bucketId}, AddressOf(fbo), NameOf(fbo));
}

void LumBinLog::BucketRendering(unsigned clears, unsigned draws, unsigned dispatches, unsigned copies,
                                unsigned bucketId) {
  WriteRecord<StructIndexBucketRendering>(this, uint32_t{bucketId}, uint32_t{clears}, uint32_t{draws},
                                          uint32_t{dispatches}, uint32_t{copies});
}

void LumBinLog::BucketEnd(unsigned bucketId, const LumFramebufferObject* fbo) {
  WriteRecord<StructIndexBucketEnd>(this, uint32_t{bucketId}, AddressOf(fbo), NameOf(fbo),
                                    static_cast<uint32_t>(pendingEndReason));
  pendingEndReason = deferredEndReason;
  deferredEndReason = LumBucketEndReasonUnknown;
}

void LumBinLog::NextBucketEndReason(LumBucketEndReason reason) {
  // A framebuffer switch or a reorder failure ends the bucket at hand; the
  // reason pending before it belongs to the bucket end after that.
  if (reason == LumBucketEndReasonFboSwitch || reason == LumBucketEndReasonReorderFailRenderModeMismatch) {
    deferredEndReason = pendingEndReason;
  } else {
    deferredEndReason = LumBucketEndReasonUnknown;
  }
  pendingEndReason = reason;
}

void LumBinLog::BucketProcessingStart(unsigned bucketId, unsigned multiviewPass, unsigned renderMode,
                                      unsigned renderModeReason, unsigned binGroupCount, unsigned surfaceWidth,
                                      unsigned surfaceHeight, unsigned surfaceBinWidth, unsigned surfaceBinHeight,
                                      unsigned binsX, unsigned binsY, unsigned binLoadMask, unsigned binStoreMask,
                                      const LumFramebufferObject* fbo, const LumRenderingLayout* layout,
                                      const LumPuntHeuristics* heuristics) {
  // The element kinds are defined first, and all three straight to the
  // file, so every definition precedes the bucket's bytes.
  (void)Define(this, StructIndexBucketBinInfo);
  (void)Define(this, StructIndexBucketSurface);
  const uint8_t id = Define(this, StructIndexBucket);

  const uint32_t punt = heuristics->puntFlags;
  {
    Encoder<BucketSink> out(this);
    lum_binlog::PutHead<StructIndexBucket>(
        out, id, uint32_t{bucketId}, uint32_t{multiviewPass}, uint32_t{renderMode}, uint32_t{renderModeReason},
        uint32_t{binGroupCount}, uint32_t{surfaceWidth}, uint32_t{surfaceHeight}, uint32_t{surfaceBinWidth},
        uint32_t{surfaceBinHeight}, uint32_t{binsX}, uint32_t{binsY}, AddressOf(fbo), NameOf(fbo),
        uint32_t{binLoadMask}, uint32_t{binStoreMask}, layout->activeSurfacesMask, heuristics->accumulatedVertices,
        heuristics->accumulatedDraws, heuristics->accumulatedInstances, heuristics->accumulatedTexturedVertices,
        heuristics->accumulatedTextureSampleInstructions, heuristics->accumulatedTextureSamplesInLoop, punt,
        Bit(punt, LumPuntFlagGeometryShader), Bit(punt, LumPuntFlagTransformFeedback),
        Bit(punt, LumPuntFlagComputeShader), Bit(punt, LumPuntFlagTessellation), Bit(punt, LumPuntFlagInlineBlit));
  }
  BucketLayout(layout);
}

void LumBinLog::BucketLayout(const LumRenderingLayout* layout) {
  const uint8_t id = Define(this, StructIndexBucketSurface);
  // The layout holds at most LumRenderingLayoutMaxSurfaces surfaces; a
  // larger count would read the fields behind the array as surfaces.
  uint32_t count = layout->surfaceCount;
  if (count > LumRenderingLayoutMaxSurfaces) count = LumRenderingLayoutMaxSurfaces;
  Encoder<BucketSink> out(this);
  for (uint32_t i = 0; i < count; ++i) {
    const LumRenderingSurface& surface = layout->surfaces[i];
    const char* type = i == layout->depthSurfaceIndex     ? "depth"
                       : i == layout->stencilSurfaceIndex ? "stencil"
                                                          : "color";
    lum_binlog::PutRecord<StructIndexBucketSurface>(out, id, endMarker, type, uint32_t{i},
                                                    lum_binlog::Address{surface.gfxMem}, surface.pixelFormat,
                                                    surface.pitch, surface.bpp);
  }
}

void LumBinLog::BucketBinInfoGroupXY(unsigned groupId, unsigned binX, unsigned binY) {
  binInfo[0] = groupId;
  binInfo[1] = binX;
  binInfo[2] = binY;
}

void LumBinLog::BucketBinInfoScissor(unsigned top, unsigned left, unsigned bottom, unsigned right) {
  binInfo[3] = top;
  binInfo[4] = left;
  binInfo[5] = bottom;
  binInfo[6] = right;
}

void LumBinLog::BucketBinInfoLoad(unsigned load) { binInfo[7] = load; }

void LumBinLog::BucketBinInfoStore(unsigned store) { binInfo[8] = store; }

void LumBinLog::BucketBinInfoFinalize() {
  const uint8_t id = Define(this, StructIndexBucketBinInfo);
  Encoder<BucketSink> out(this);
  lum_binlog::PutRecord<StructIndexBucketBinInfo>(out, id, endMarker, binInfo[0], binInfo[1], binInfo[2], binInfo[3],
                                                  binInfo[4], binInfo[5], binInfo[6], binInfo[7], binInfo[8]);
}

void LumBinLog::BucketBinGroupFinalize() { (void)lum_binlog::BucketAppend(this, &endMarker, 1); }

void LumBinLog::BucketFinalize() {
  (void)lum_binlog::BucketAppend(this, &endMarker, 1);
  if (bucketChunkIndex >= LumBinLogBucketChunkCount) {
    bucketChunkIndex = 0;
    bucketChunkUsed = 0;
    DriverFlow("%s", kOverflowText);
    return;
  }
  {
    // One record in as many pieces as chunks: no other thread's record
    // between them.
    lum_binlog::StagingHold hold(this);
    for (uint32_t i = 0; i < bucketChunkIndex; ++i) hold.Put(bucketChunks[i], bucketChunkSize);
    if (bucketChunkUsed != 0) hold.Put(bucketChunks[bucketChunkIndex], bucketChunkUsed);
  }
  bucketChunkIndex = 0;
  bucketChunkUsed = 0;
}

bool LumBinLog::BucketMemcpy(const void* data, unsigned size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (size != 0) {
    if (bucketChunkIndex >= LumBinLogBucketChunkCount) return false;
    if (bucketChunkUsed == bucketChunkSize) {
      if (++bucketChunkIndex >= LumBinLogBucketChunkCount) return false;
      bucketChunkUsed = 0;
    }
    uint8_t*& chunk = bucketChunks[bucketChunkIndex];
    if (chunk == nullptr) {
      chunk = lum_binlog::NewBucketChunk(bucketChunkSize);
      if (chunk == nullptr) {
        bucketChunkIndex = LumBinLogBucketChunkCount;
        return false;
      }
    }
    const uint32_t room = bucketChunkSize - bucketChunkUsed;
    const uint32_t n = size < room ? size : room;
    memcpy(chunk + bucketChunkUsed, from, n);
    bucketChunkUsed += n;
    from += n;
    size -= n;
  }
  return true;
}
