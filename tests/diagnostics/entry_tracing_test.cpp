// Entry tracing lines for each change of the group mask, and the graphics
// memory view.
#include "lum_debug_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lum_debug.h"
#include "tests/support/debug_file.h"

namespace {

// Runs the scoped trace object against a debug file and compares the whole text it leaves. Each
// case sets the global mask before the scope and changes it inside, so construction and
// destruction can see different masks. An entering line needs a name and a shared group bit; a
// leaving line needs a traced entry and a shared bit at exit.
struct TraceCase {
  const char* name;
  const char* function;
  uint32_t groups;
  uint32_t maskAtEntry;
  uint32_t maskAtExit;
  bool entering;
  bool leaving;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class EntryTraceTest : public lum_test::DebugFileTest, public ::testing::WithParamInterface<TraceCase> {};

// In file mode the line writer adds its own "\n" behind the traced line's.
TEST_P(EntryTraceTest, LinesFollowTheMask) {
  const TraceCase& c = GetParam();
  UseFile();
  g_lumDbgInfo.groupMask = c.maskAtEntry;
  {
    LumDbgEntryPointAuto trace(c.function, c.groups);
    EXPECT_EQ(trace.groups, c.groups);
    // The name is kept only for a traced entry. In SwitchedOnInside the mask matches at exit, yet
    // no leaving line may appear without its entering line.
    EXPECT_EQ(trace.functionName, c.entering ? c.function : nullptr);
    g_lumDbgInfo.groupMask = c.maskAtExit;
  }
  std::string expected;
  if (c.entering) expected += std::string("entering ") + c.function + "(). \n\n";
  if (c.leaving) expected += std::string("leaving ") + c.function + "(). \n\n";
  EXPECT_EQ(FileText(), expected);
}

// In AnySharedBit, 0x30 & 0x21 leaves 0x20 at entry and 0x30 & 0x11 leaves 0x10 at exit: one
// common bit is enough, and it may differ.
INSTANTIATE_TEST_SUITE_P(
    Masks, EntryTraceTest,
    ::testing::Values(TraceCase{"OnThroughout", "Foo", 0x10, 0x10, 0x10, true, true},
                      TraceCase{"Off", "Foo", 0x10, 0, 0, false, false},
                      TraceCase{"SwitchedOffInside", "Foo", 0x10, 0x10, 0, true, false},
                      TraceCase{"SwitchedOnInside", "Foo", 0x10, 0, 0x10, false, false},
                      TraceCase{"OtherGroupOnly", "Foo", 0x10, 0x20, 0x20, false, false},
                      TraceCase{"AnySharedBit", "Foo", 0x30, 0x21, 0x11, true, true},
                      TraceCase{"NullName", nullptr, 0x10, ~0u, ~0u, false, false},
                      TraceCase{"PercentInName", "op%s%n", 0x10, 0x10, 0x10, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

class EntryTraceLogTest : public lum_test::DebugFileTest {};

// Cut to 511 characters by the line writer, like every line.
TEST_F(EntryTraceLogTest, LongNameIsCutByTheLineWriter) {
  UseFile();
  g_lumDbgInfo.groupMask = 0x10;
  const std::string name(600, 'n');
  { LumDbgEntryPointAuto trace(name.c_str(), 0x10); }
  // The prefix takes 9 characters, so 502 of the 600 remain; the traced line's own ending is cut
  // off and just the writer's newline follows.
  const std::string entering = ("entering " + name).substr(0, 511) + "\n";
  const std::string leaving = ("leaving " + name).substr(0, 511) + "\n";
  EXPECT_EQ(FileText(), entering + leaving);
}

TEST(GraphicsMemView, CopiesAtMost1024WordsAndZeroesTheRest) {
  std::vector<uint32_t> source(2000);
  // The low bit keeps each word nonzero, so a zeroed word cannot pass for a copied one.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u) | 1;

  // The count exceeds the 2000 words that exist; the 1024 limit keeps the read inside the vector.
  uint32_t* view = LumDbgViewGraphicsMem(source.data(), 5000);
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(view[i], source[i]) << i;

  uint32_t* again = LumDbgViewGraphicsMem(source.data() + 100, 10);
  EXPECT_EQ(again, view) << "one buffer per process";
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(view[i], source[100 + i]);
  for (size_t i = 10; i < 1024; ++i) ASSERT_EQ(view[i], 0u) << "word " << i << " kept an earlier copy";

  LumDbgViewGraphicsMem(source.data(), 1024);
  view = LumDbgViewGraphicsMem(nullptr, 0);  // reads nothing
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(view[i], 0u);
}

}  // namespace
