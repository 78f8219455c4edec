// The report's frame data within its budget (README, "The frame view"): at
// most 4 MiB of held frames whatever the log, here a log of 1 GiB streamed
// through a pipe (never on disk), and `--frames A-B` holding a range up to
// that budget, the rest of the range said to be left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <regex>
#include <set>

#include "tests/lum-binlog/pass_log.h"
#include "tools/lum-binlog/frame_view.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::PassLog;
using lum_test::PassSpec;

constexpr size_t kFrameDataBytes = 4u << 20;  // README
constexpr size_t kFrameBytes = 256u << 10;

// A frame of `passes` window passes of `bins` bins each (1024 wide, one row
// of 32 per group), `draws` draws a pass.
void Frame(PassLog& log, uint32_t number, uint32_t passes, uint32_t rows, uint32_t draws) {
  for (uint32_t k = 0; k < passes; ++k) {
    PassSpec p;
    p.id = number * 8 + k;
    p.draws = draws;
    p.surfaces = {{"color", 0x3000, 28, 4096, 32}};
    p.width = 1024, p.height = 32 * rows;
    p.mode = "Binning", p.reason = "Heuristics";
    p.binWidth = p.binHeight = 32, p.binsX = 32, p.binsY = rows;
    p.loadMask = 1, p.storeMask = 1;
    p.bins = lum_test::GridBins(p.width, p.height, 32, 32, 1, 1);
    p.flush = "API";
    log.Pass(p);
  }
  for (uint32_t d = 0; d < draws; ++d) log.Draw();
  log.Swap(number);
}

// The page's frame data.
nlohmann::json FrameData(const std::string& page, size_t* bytes) {
  const std::string open = "<script id=\"lum-frames\" type=\"application/json\">";
  const size_t at = page.find(open);
  if (at == std::string::npos) return nullptr;
  const size_t from = at + open.size(), to = page.find("</script>", from);
  *bytes = to - from;
  return nlohmann::json::parse(page.substr(from, to - from));
}

std::vector<uint64_t> Held(const nlohmann::json& run) {
  std::vector<uint64_t> frames;
  for (const auto& h : run["held"]) frames.push_back(h["frame"]);
  return frames;
}

// A log of 1 GiB through a pipe: each frame's passes of 256 bins (some
// 40 KiB of records, twice that of frame data), the draws rising and falling
// so that the outliers and changes keep coming.
TEST(LumBinlogFrameData, ALargeLogThroughAPipeStaysWithinTheBudget) {
  lum_test::ScratchDir dir;
  const uint64_t total = (LUM_UNDER_ADDRESS_SANITIZER || LUM_UNDER_THREAD_SANITIZER) ? 128ull << 20 : 1ull << 30;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(fds[0]);
    // 400 frames, then their last 399 again and again (the kinds are
    // defined in the first frame only); the frame numbers repeat.
    PassLog first, frames;
    Frame(first, 1, 2, 8, 5 + 7919 % 50);
    for (uint32_t n = 1; n <= 400; ++n) Frame(frames, n, n % 97 == 0 ? 3 : 2, 8, 5 + (n * 7919) % 50);
    const std::string all = frames.bytes();
    const size_t body = first.bytes().size();
    uint64_t written = 0;
    for (size_t from = 0; written < total; from = body) {
      for (size_t at = from; at < all.size();) {
        const ssize_t k = write(fds[1], all.data() + at, std::min<size_t>(all.size() - at, 1u << 20));
        if (k <= 0) _exit(1);
        at += size_t(k);
      }
      written += all.size() - from;
    }
    _exit(0);
  }
  close(fds[1]);
  const std::string in = "/dev/fd/" + std::to_string(fds[0]);
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "-o", "big.html", "-"}, in);
  close(fds[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = lum_test::ReadAll(dir.path() + "/big.html");
  size_t bytes = 0;
  const nlohmann::json data = FrameData(page, &bytes);
  ASSERT_FALSE(data.is_null());
  // The budget, with room for each log's list of what it holds and why.
  EXPECT_LE(bytes, kFrameDataBytes + (64u << 10));
  const nlohmann::json& run = data["runs"][0];
  EXPECT_LE(uint64_t(run["bytes"]), kFrameDataBytes);
  // The first and the last frame among those held, and the page says which.
  const std::vector<uint64_t> held = Held(run);
  ASSERT_GE(held.size(), 2u);
  EXPECT_EQ(held.front(), 1u);
  EXPECT_EQ(held.back(), uint64_t(run["lastNumber"]));
  EXPECT_EQ(held.size(), run["data"].size());
  // The whole page: the frame data, the chart library and charts of at most
  // 1024 points.
  EXPECT_LT(page.size(), kFrameDataBytes + (2u << 20));
}

// --frames A-B: the range held, each frame "asked for"; past the budget the
// rest of the range is said to be left out, on the page and on standard error.
TEST(LumBinlogFrameData, ARangeAskedFor) {
  lum_test::ScratchDir dir;
  PassLog log;
  for (uint32_t n = 1; n <= 300; ++n) Frame(log, n, 1, 1, 4);
  dir.WriteFile("small.bin", log.bytes());
  lum_test::ToolRun r = lum_test::RunTool(dir.path(), {"report", "--frames", "100-120", "-o", "r.html", "small.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t bytes = 0;
  nlohmann::json data = FrameData(lum_test::ReadAll(dir.path() + "/r.html"), &bytes);
  std::vector<uint64_t> asked;
  for (const auto& h : data["runs"][0]["held"])
    if (std::find(h["why"].begin(), h["why"].end(), "asked for") != h["why"].end()) asked.push_back(h["frame"]);
  std::vector<uint64_t> expected;
  for (uint64_t n = 100; n <= 120; ++n) expected.push_back(n);
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(data["runs"][0]["note"], "");

  // Frames of 8 passes of 32x32 bins: some 200 KiB of frame data each, so
  // that about 20 of them fill the budget.
  PassLog heavy;
  for (uint32_t n = 1; n <= 60; ++n) Frame(heavy, n, 8, 8, 4);
  dir.WriteFile("heavy.bin", heavy.bytes());
  r = lum_test::RunTool(dir.path(), {"report", "--frames", "1-60", "-o", "h.html", "heavy.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  data = FrameData(lum_test::ReadAll(dir.path() + "/h.html"), &bytes);
  const nlohmann::json& run = data["runs"][0];
  EXPECT_LE(uint64_t(run["bytes"]), kFrameDataBytes);
  std::smatch m;
  const std::string note = run["note"];
  ASSERT_TRUE(std::regex_search(note, m, std::regex("Frames (\\d+) to 60 of those asked for \\(--frames 1-60\\) are "
                                                    "not held"))) << note;
  const uint64_t cut = std::stoull(m[1]);
  // Held up to the cut, in order; none of the range after it but the last
  // frame (held as the last).
  for (const auto& h : run["held"]) {
    const uint64_t f = h["frame"];
    const bool askedFor = std::find(h["why"].begin(), h["why"].end(), "asked for") != h["why"].end();
    EXPECT_EQ(askedFor, f < cut) << f;
  }
  EXPECT_GT(cut, 10u);
  EXPECT_LT(cut, 40u);
  EXPECT_THAT(r.err, ::testing::HasSubstr("are not held"));

  // Not a range: bad usage.
  for (const char* bad : {"x", "5-", "9-3", "-3"})
    EXPECT_EQ(lum_test::RunTool(dir.path(), {"report", "--frames", bad, "-o", "x.html", "small.bin"}).status, 2) << bad;
}

// The chooser over a long run of frames: each count's first minimum and
// first maximum (worked out here by brute force) held with its reason, the
// last frame held, the sample evenly spaced, and what is held bounded.
TEST(LumBinlogFrameData, TheChooserKeepsItsCandidatesBounded) {
  const lumlog::FrameRange none;
  const std::set<uint64_t> other;
  lumlog::FrameChooser chooser(none, other);
  constexpr size_t kCounters = lumlog::Summary::kCounters;
  std::array<uint64_t, kCounters> min{}, max{}, minAt{}, maxAt{};
  uint64_t seed = 7;
  const uint64_t frames = 200000;
  size_t most = 0;
  for (uint64_t i = 0; i < frames; ++i) {
    lumlog::FrameFacts f;
    f.index = i, f.number = i + 1;
    for (size_t k = 0; k < kCounters; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // Counts of few values (ties: the first of them counts) that drift
      // upwards, so that new maxima keep coming.
      f.sums[k] = (seed >> 40) % 10 + i / 20000;
      if (i == 0 || f.sums[k] < min[k]) min[k] = f.sums[k], minAt[k] = i;
      if (i == 0 || f.sums[k] > max[k]) max[k] = f.sums[k], maxAt[k] = i;
    }
    f.shape = (seed >> 20) % 3;  // changes often
    f.counts = seed;
    chooser.Close(f);
    chooser.dropped().clear();
    most = std::max(most, chooser.held().size());
  }
  // First and last, 12 outliers, the sample's and each change kind's share
  // (one more before a thinning).
  EXPECT_LE(most, 2 + 2 * kCounters + 3 * (lumlog::kSampleFrames + 1));
  for (size_t k = 0; k < kCounters; ++k) {
    EXPECT_EQ(chooser.outliers()[k].minIndex, minAt[k]) << k;
    EXPECT_EQ(chooser.outliers()[k].maxIndex, maxAt[k]) << k;
    EXPECT_TRUE(chooser.Why(minAt[k]) & (uint64_t(1) << (lumlog::FrameChooser::kMinBase + k))) << k;
    EXPECT_TRUE(chooser.Why(maxAt[k]) & (uint64_t(1) << (lumlog::FrameChooser::kMaxBase + k))) << k;
  }
  EXPECT_TRUE(chooser.Why(0) & lumlog::FrameChooser::kFirst);
  EXPECT_TRUE(chooser.Why(frames - 1) & lumlog::FrameChooser::kLast);
  std::vector<uint64_t> sample;
  for (const auto& [index, why] : chooser.held())
    if (why & lumlog::FrameChooser::kSample) sample.push_back(index);
  ASSERT_GE(sample.size(), lumlog::kSampleFrames / 2);
  const uint64_t stride = sample[1] - sample[0];
  for (size_t i = 0; i < sample.size(); ++i) EXPECT_EQ(sample[i], i * stride);
  EXPECT_GT(sample.back() + 2 * stride, frames);  // to the end of the log
}

}  // namespace
