// lum-binlog frame N LOG: the passes of one frame (frame_passes.h), as text
// or JSON, the log read only as far as the frame.
#include <cstdio>
#include <string>

#include "tools/lum-binlog/consumers.h"
#include "tools/lum-binlog/frame_passes.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {

int RunFrame(const std::string& path, uint64_t number, bool json) {
  Output out(stdout);
  Pipeline pipe(path, ReadOptions{});
  if (!pipe.ok()) return 1;
  // The collector keeps each frame's pass records aside and decodes them
  // once the frame is the one asked for: only the summary's values
  // are read. The records neither takes are only counted, as stats counts
  // them; the collector's must be handed out.
  Reader& reader = pipe.reader();
  reader.ReadValuesOf(Summary::ReadsValuesOf);
  Summary summary;
  summary.CountWith(reader);
  reader.CountOnly(
      [](const KindDef& k) { return !Summary::ReadsValuesOf(k) && !FramePassCollector::ReadsValuesOf(k); });
  FramePassCollector frames(summary);
  frames.Prepare(reader);
  frames.KeepNumbers({number});
  bool anyFrame = false;
  uint64_t firstNumber = 0;
  // Read until the frame closes: the first frame of that number.
  pipe.RunUntil([&](const Item& item) {
    summary.Add(item);
    frames.Take(item);
    if (!anyFrame && summary.frames() == 1) anyFrame = true, firstNumber = summary.lastFrameNumber();
    return !frames.kept().empty();
  });
  if (pipe.shrank()) return 1;
  if (frames.kept().empty()) {
    std::string why = summary.frames() == 0
                          ? "it has no frames (no \"Swap\" or \"EndFrame\" records)"
                          : summary.frames() == 1
                          ? fmt::format("it has 1 frame, numbered {}", firstNumber)
                          : fmt::format("it has {} frames, the first numbered {}, the last {}", summary.frames(),
                                        firstNumber, summary.lastFrameNumber());
    // A log cut short or bad past some point: what came before it.
    if (pipe.reader().failed()) why += ", as far as it could be read";
    fprintf(stderr, "lum-binlog: %s has no frame %llu: %s\n", path.c_str(), (unsigned long long)number, why.c_str());
    return 1;
  }
  const FramePasses& frame = frames.kept().front();
  if (json) {
    WriteFrameJson(out, frame);
    out.Put('\n');
  } else {
    WriteFrameText(out, frame);
  }
  return Finish(out, pipe.status());
}

}  // namespace lumlog
