// lum-binlog's memory and output on hostile logs, built byte by byte: every
// subcommand's peak resident memory (the child's ru_maxrss) stays under
// 64 MiB, whatever the file holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "tests/lum-binlog/tool_support.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::BinLogBytes;
using lum_test::RunTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr long kBoundKiB = 64 << 10;

// The documented limits (README, "Reading binary logs"): texts kept for a
// summary are cut at 1 KiB; an item decodes to at most 128 Ki values and
// elements, an element counting as its fields and one.
constexpr size_t kTextBytes = 1024;
constexpr size_t kMaxDecoded = 128 << 10;

// Peak memory is a property of the default flavour: a sanitizer's own
// shadow and quarantine come on top.
constexpr bool kMeasured = !LUM_UNDER_ADDRESS_SANITIZER && !LUM_UNDER_THREAD_SANITIZER;

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class LumBinlogBounds : public ::testing::Test {
 protected:
  // Runs the tool with its standard output to a file of the scratch dir.
  ToolRun Run(const std::vector<std::string>& args) {
    ToolRun r = RunTool(dir_.path(), args);
    if (kMeasured) EXPECT_LT(r.maxRssKiB, kBoundKiB) << "peak memory of " << args[0];
    return r;
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  lum_test::ScratchDir dir_;
};

// 48 distinct DriverFlow error texts of 1 MiB each, and as many KHR error
// messages: the summaries keep each cut, the report's page stays small.
TEST_F(LumBinlogBounds, LongErrorTextsAreCut) {
  {
    BinLogBytes b(0x40);
    b.Preamble();
    const uint8_t flow = b.Define("DriverFlow");
    const uint8_t khr = b.Define("KHRDebug");
    const uint8_t swap = b.Define("Swap");
    for (uint32_t i = 0; i < 48; ++i) {
      std::string text = "ERROR: " + std::string(1u << 20, char('a' + i % 26));
      text[8] = char('A' + i / 26);
      b.U8(flow).Str(text).End();
      b.U8(khr).U32(0).U32(0).U32(0x9146).Str(text).End();
      b.U8(swap).U32(i).End();
    }
    lum_test::WriteAll(Path("texts.bin"), lum_test::AsString(b));
  }
  const ToolRun stats = Run({"stats", "texts.bin"});
  EXPECT_EQ(stats.status, 0);
  EXPECT_THAT(stats.out, HasSubstr("(cut at 1024 bytes)"));
  EXPECT_THAT(stats.out, Not(HasSubstr(std::string(kTextBytes + 1, 'a'))));
  EXPECT_LT(stats.out.size(), 64u << 10);
  const ToolRun report = Run({"report", "-o", "page.html", "texts.bin"});
  EXPECT_EQ(report.status, 0);
  // Chart.js and the page's own parts take some 250 KB.
  EXPECT_LT(SizeOf(Path("page.html")), 2 << 20);
  for (const char* sub : {"dump", "json", "check", "schema"}) EXPECT_EQ(Run({sub, "texts.bin"}).status, 0) << sub;
  EXPECT_EQ(Run({"csv", "--kind", "DriverFlow", "texts.bin"}).status, 0);
  EXPECT_EQ(Run({"diff", "texts.bin", "texts.bin"}).status, 0);
}

// One 8 MiB record of 4 Mi empty elements: an error at the element past
// the limit, in every subcommand, with little memory and output.
TEST_F(LumBinlogBounds, ARecordOfMillionsOfElementsIsRefusedAtItsOffset) {
  size_t recordAt = 0;
  {
    BinLogBytes b(0x40);
    b.Preamble();
    b.CustomKind(0xe0, "Empty", {});
    b.CustomKind(0xe1, "Holder", {"aoEmpty"});
    recordAt = b.size();
    b.U8(0xe1);
    for (size_t i = 0; i < (4u << 20); ++i) b.U8(0xe0).End();
    b.End();
    lum_test::WriteAll(Path("elements.bin"), lum_test::AsString(b));
  }
  // Elements of no field count one each: the one past the limit is the
  // error's, two bytes each after the record's id.
  const size_t errorAt = recordAt + 1 + 2 * kMaxDecoded;
  char offset[64];
  snprintf(offset, sizeof offset, "error at %zu (0x%zx)", errorAt, errorAt);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"json", "elements.bin"}, {"dump", "elements.bin"}, {"stats", "elements.bin"},
           {"check", "elements.bin"}, {"csv", "--kind", "Empty", "elements.bin"}, {"schema", "elements.bin"},
           {"report", "-o", "page.html", "elements.bin"}, {"frame", "0", "elements.bin"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(offset));
    EXPECT_THAT(r.err, HasSubstr("more than 131072 values and elements"));
    EXPECT_LT(r.out.size(), 1u << 20);
  }
}

// A record of one 15 MiB text of control bytes (each written as an escape
// of four characters or more): written out in pieces, not whole in memory.
TEST_F(LumBinlogBounds, AHugeTextIsWrittenInPieces) {
  {
    BinLogBytes b(0x40);
    b.Preamble();
    b.Begin("DriverFlow").Str(std::string(15u << 20, '\x01')).End();
    lum_test::WriteAll(Path("text.bin"), lum_test::AsString(b));
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dump", "text.bin"}, {"json", "text.bin"}, {"csv", "--kind", "DriverFlow", "text.bin"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The text whole: 15 Mi escapes.
    EXPECT_GT(r.out.size(), size_t(15u << 20));
  }
  EXPECT_EQ(Run({"stats", "text.bin"}).status, 0);
  EXPECT_EQ(Run({"report", "-o", "page.html", "text.bin"}).status, 0);
  EXPECT_LT(SizeOf(Path("page.html")), 2 << 20);
}

}  // namespace
