// Debug output: bounded formatting, and debug lines in file mode and to the
// system log (the host stand-in writes them on standard error).
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "lum_debug.h"
#include "lum_os_utils.h"
#include "tests/support/capture_fd.h"
#include "tests/support/debug_file.h"

#if defined(LUM_SHIPPED_TEST)
#define LUM_SUITE(name) name##Shipped
#else
#define LUM_SUITE(name) name
#endif
// Expands LUM_SUITE before gtest pastes the suite name.
#define LUM_INSTANTIATE(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)

namespace {

constexpr char kTenChars[] = "abcdefghij";

struct SnprintfCase {
  const char* name;
  uint64_t size;
  int32_t result;
  std::string buffer;  // leading bytes of the 32-byte buffer after the call
};

void PrintTo(const SnprintfCase& c, std::ostream* os) { *os << c.name; }

class LUM_SUITE(SnprintfTest) : public ::testing::TestWithParam<SnprintfCase> {};

// The buffer is 32 bytes; a case whose size is larger stands for a caller
// that passes a size above what it holds, which the text must still fit.
TEST_P(LUM_SUITE(SnprintfTest), ReturnsLengthOrMinusOneWhenCut) {
  const SnprintfCase& c = GetParam();
  char buffer[32];
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(LumOsUtils::Snprintf(buffer, c.size, "%s", kTenChars), c.result);
  std::string expected(sizeof buffer, '#');
  expected.replace(0, c.buffer.size(), c.buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
}

using namespace std::string_literals;

LUM_INSTANTIATE(
    Cases, LUM_SUITE(SnprintfTest),
    ::testing::Values(SnprintfCase{"SizeZeroWritesNothing", 0, 10, ""},
                      SnprintfCase{"SizeOne", 1, -1, "\0"s},
                      SnprintfCase{"CutToThree", 4, -1, "abc\0"s},
                      SnprintfCase{"CutByOne", 10, -1, "abcdefghi\0"s},
                      SnprintfCase{"ExactFit", 11, 10, "abcdefghij\0"s},
                      SnprintfCase{"Roomy", 32, 10, "abcdefghij\0"s},
                      // Sizes above INT32_MAX: the text fits, and no
                      // terminator lands at the far end of the size.
                      SnprintfCase{"Size2Pow32Plus4", (uint64_t{1} << 32) + 4, 10, "abcdefghij\0"s},
                      SnprintfCase{"SizeAllOnes", ~uint64_t{0}, 10, "abcdefghij\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LUM_SUITE(Snprintf), FormatsItsArguments) {
  char buffer[64];
  EXPECT_EQ(LumOsUtils::Snprintf(buffer, sizeof buffer, "%s=%d%%", "load", 75), 8);
  EXPECT_STREQ(buffer, "load=75%");
}

class LUM_SUITE(DebugLineTest) : public lum_test::DebugFileTest {};

const std::string k600(600, 'a');
const std::string k5000(5000, 'b');

struct LineCase {
  const char* name;
  std::function<void()> print;
  std::string line;  // the text as LogSystem writes it, before its "\n"
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase kLineCases[] = {
    {"Plain", [] { LumOsUtils::LogSystem("hello %d", 7); }, "hello 7"},
    {"CutTo511", [] { LumOsUtils::LogSystem("%s", k600.c_str()); }, std::string(511, 'a')},
    {"OwnNewlineGivesAnEmptyLine", [] { LumOsUtils::LogSystem("line\n"); }, "line\n"},
    {"PercentSignsUnchanged", [] { LumOsUtils::LogSystem("%s", "50% %s %d %n"); }, "50% %s %d %n"},
    {"MsgFormats", [] { LumDbgOutputMsg("%d%% of %s", 50, "it"); }, "50% of it"},
    {"MsgPercentSignsUnchanged", [] { LumDbgOutputMsg("%s", "50% %s %n"); }, "50% %s %n"},
    {"MsgCutTo511", [] { LumDbgOutputMsg("%s", k5000.c_str()); }, std::string(511, 'b')},
    {"Advanced",
     [] { LumDbgAdvancedOutputMsg("frame.cpp", "Submit", 42, "queue %d", 3); },
     "frame.cpp : 42 <Submit> queue 3"},
    {"AdvancedLineAsSigned",
     [] { LumDbgAdvancedOutputMsg("a.cpp", "F", 4294967295u, "x"); },
     "a.cpp : -1 <F> x"},
    {"AdvancedPercentSignsInPrefixUnchanged",
     [] { LumDbgAdvancedOutputMsg("100%s.cpp", "%n", 1, "%s", "%d"); },
     "100%s.cpp : 1 <%n> %d"},
    {"AdvancedCutTo511",
     [] { LumDbgAdvancedOutputMsg("a.cpp", "F", 1, "%s", k600.c_str()); },
     ("a.cpp : 1 <F> " + k600).substr(0, 511)},
    // A prefix that fills the whole message buffer leaves no room for the
    // message; the line is the prefix, cut.
    {"AdvancedOverlongFileText",
     [] { LumDbgAdvancedOutputMsg(k5000.c_str(), "F", 1, "never %s", "shown"); },
     std::string(511, 'b')},
};

class LUM_SUITE(DebugLineCaseTest) : public LUM_SUITE(DebugLineTest),
                                     public ::testing::WithParamInterface<LineCase> {};

TEST_P(LUM_SUITE(DebugLineCaseTest), InFileModeTextThenNewline) {
  UseFile();
  GetParam().print();
  EXPECT_TRUE(FileStillEmpty()) << "the line was flushed";
  EXPECT_EQ(FileText(), GetParam().line + "\n");
}

TEST_P(LUM_SUITE(DebugLineCaseTest), ToTheSystemLogWithTagAndPriority) {
  lum_test::CaptureFd capture;
  GetParam().print();
  EXPECT_EQ(capture.Finish(), "I/Talven: " + GetParam().line + "\n");
}

LUM_INSTANTIATE(Cases, LUM_SUITE(DebugLineCaseTest), ::testing::ValuesIn(kLineCases),
                [](const auto& info) { return std::string(info.param.name); });

TEST_F(LUM_SUITE(DebugLineTest), RecordIsZeroAtLoad) {
  const LumDbgInfo zero{};
  EXPECT_EQ(memcmp(&g_lumDbgInfo, &zero, sizeof zero), 0);
}

// Only mode 1 with a file writes to the file; every other record sends the
// line to the system log, file mode without a file included.
TEST_F(LUM_SUITE(DebugLineTest), EveryOtherModeGoesToTheSystemLog) {
  UseFile();
  struct Case {
    uint32_t mode;
    bool withFile;
  };
  for (const Case& c : {Case{0, true}, Case{2, true}, Case{~uint32_t{0}, true}, Case{1, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.withFile ? " with file" : " no file"));
    g_lumDbgInfo.outputMode = c.mode;
    g_lumDbgInfo.outputFile = c.withFile ? file_ : nullptr;
    lum_test::CaptureFd capture;
    LumOsUtils::LogSystem("to the log");
    EXPECT_EQ(capture.Finish(), "I/Talven: to the log\n");
  }
  EXPECT_EQ(FileText(), "");
}

}  // namespace
