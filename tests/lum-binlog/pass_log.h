// Logs of render passes for the frame view's tests, written record by
// record in the order the host driver writes them (host-driver/README.md,
// "Render passes and binning"): "BucketStart", "BucketRendering",
// "BinningConfig" with its resources, the "Bucket" with its surfaces and
// bins (one group per row), "BucketEnd", then the "Flush" the pass ended
// for. Enumeration values are looked up by name in the golden schema.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bin_log_bytes.h"
#include "tests/support/bin_log_golden.h"

namespace lum_test {

// The position of `value` in the golden enumeration `name`.
inline uint32_t EnumValue(const std::string& name, const std::string& value) {
  for (const GoldenEnum& e : GoldenEnums()) {
    if (e.name != name) continue;
    for (size_t i = 0; i < e.values.size(); ++i)
      if (e.values[i] == value) return uint32_t(i);
  }
  ADD_FAILURE() << "no value " << value << " in " << name;
  return 0;
}

struct SurfaceSpec {
  std::string type;  // "color", "depth", "stencil"
  uint64_t object;
  uint32_t format, pitch, bpp;
};

struct BinSpec {
  uint32_t x, y, top, left, bottom, right, load, store;
};

struct PassSpec {
  uint32_t id = 1;
  uint64_t fbo = 0;  // 0: the window
  uint32_t fboName = 0;
  uint32_t clears = 0, draws = 0, dispatches = 0, copies = 0;
  uint32_t vertices = 0, instances = 0;
  std::vector<SurfaceSpec> surfaces;
  uint32_t width = 0, height = 0, samples = 1;
  std::string mode = "Direct", reason = "Low Vert or Bin Count";
  uint32_t binWidth = 0, binHeight = 0, binsX = 1, binsY = 1;
  uint32_t loadMask = 0, storeMask = 0;
  std::vector<BinSpec> bins;  // row by row; a row is a bin group
  std::string end = "FlushComplete";  // empty: no "BucketEnd" (End writes it later)
  std::string flush;  // the Flush right after the end; empty: none
};

class PassLog {
 public:
  PassLog() : b_(0x40) { b_.Preamble(); }

  PassLog& Gmem(uint32_t bytes) {
    b_.Begin("GmemSize").U32(bytes).End();
    return *this;
  }

  PassLog& Pass(const PassSpec& p) {
    b_.Begin("BucketStart").U32(p.id).U64(p.fbo).U32(p.fboName).End();
    b_.Begin("BucketRendering").U32(p.id).U32(p.clears).U32(p.draws).U32(p.dispatches).U32(p.copies).End();
    const uint8_t resource = b_.Define("BinConfigResource");
    const uint8_t config = b_.Define("BinningConfig");
    b_.U8(config).U64(p.fbo).U32(p.fboName).U32(p.width).U32(p.height).U32(p.samples);
    for (size_t i = 0; i < p.surfaces.size(); ++i)
      b_.U8(resource).Str(p.surfaces[i].type).U32(uint32_t(i)).U64(p.surfaces[i].object).U32(0).U32(0).End();
    b_.End();
    const uint8_t surface = b_.Define("BucketSurface");
    const uint8_t bin = b_.Define("BucketBinInfo");
    const uint8_t bucket = b_.Define("Bucket");
    const uint32_t groups = p.binsY;
    b_.U8(bucket).U32(p.id).U32(0).U32(EnumValue("Render Mode", p.mode))
        .U32(EnumValue("Render Mode Reason", p.reason)).U32(groups).U32(p.width).U32(p.height).U32(p.binWidth)
        .U32(p.binHeight).U32(p.binsX).U32(p.binsY).U64(p.fbo).U32(p.fboName).U32(p.loadMask).U32(p.storeMask)
        .U32((1u << p.surfaces.size()) - 1).U32(p.vertices).U32(p.draws).U32(p.instances);
    for (int i = 0; i < 9; ++i) b_.U32(0);  // textured vertices to inline blit
    for (size_t i = 0; i < p.surfaces.size(); ++i) {
      const SurfaceSpec& s = p.surfaces[i];
      b_.U8(surface).Str(s.type).U32(uint32_t(i)).U64(s.object).U32(s.format).U32(s.pitch).U32(s.bpp).End();
    }
    for (uint32_t row = 0; row < groups; ++row) {
      for (const BinSpec& k : p.bins) {
        if (k.y != row) continue;
        b_.U8(bin).U32(row).U32(k.x).U32(k.y).U32(k.top).U32(k.left).U32(k.bottom).U32(k.right).U32(k.load)
            .U32(k.store).End();
      }
      b_.End();  // the group
    }
    b_.End();
    if (!p.end.empty()) End(p.id, p.fbo, p.fboName, p.end);
    if (!p.flush.empty()) Flush(p.flush);
    return *this;
  }

  PassLog& End(uint32_t id, uint64_t fbo, uint32_t fboName, const std::string& reason) {
    b_.Begin("BucketEnd").U32(id).U64(fbo).U32(fboName).U32(EnumValue("Bucket End Reason", reason)).End();
    return *this;
  }

  PassLog& Flush(const std::string& reason) {
    b_.Begin("Flush").U32(EnumValue("Flush Reason", reason)).End();
    return *this;
  }
  PassLog& Draw() {
    b_.Begin("DrawArrays").U32(4).U32(0).U32(3).U32(1).End();
    return *this;
  }
  PassLog& Resolve(uint64_t from, uint64_t to) {
    b_.Begin("Msaa Resolve").U64(from).U32(0).U32(EnumValue("Graphics Memory Type", "GLRenderbuffer")).U32(0)
        .U64(to).U32(0).U32(EnumValue("Graphics Memory Type", "EGLSurfaceWindow")).U32(0).U32(0).U32(0).End();
    return *this;
  }
  // "Swap" and "EndFrame" of the same number, as a swap writes them.
  PassLog& Swap(uint32_t frame) {
    b_.Begin("Swap").U32(frame).End();
    b_.Begin("EndFrame").U32(frame).End();
    return *this;
  }

  std::string bytes() const { return std::string(b_.bytes().begin(), b_.bytes().end()); }

 private:
  BinLogBytes b_;
};

// The bins of a grid as the README's rule gives them: bins of
// binWidth x binHeight from the top left, the last column and row ending at
// the pass's edge, every bin with the pass's masks.
inline std::vector<BinSpec> GridBins(uint32_t width, uint32_t height, uint32_t binWidth, uint32_t binHeight,
                                     uint32_t load, uint32_t store) {
  std::vector<BinSpec> bins;
  for (uint32_t y = 0, top = 0; top < height; ++y, top += binHeight)
    for (uint32_t x = 0, left = 0; left < width; ++x, left += binWidth)
      bins.push_back({x, y, top, left, std::min(top + binHeight, height), std::min(left + binWidth, width), load,
                      store});
  return bins;
}

}  // namespace lum_test
