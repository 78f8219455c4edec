// The host stand-in of the system log: one readable line per call on
// standard error, whole even when threads log at once.
#include "platform/system_log.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_fd.h"

namespace {

// One row of the table: the arguments for LogWrite and the exact bytes expected on standard error,
// the closing newline included.
struct LineCase {
  const char* name;
  int priority;
  const char* tag;
  const char* text;
  const char* line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineTest, WritesPriorityTagAndTextAsOneLine) {
  const LineCase& c = GetParam();
  lum_test::CaptureFd capture;
  lum_platform::LogWrite(c.priority, c.tag, c.text);
  EXPECT_EQ(capture.Finish(), c.line);
}

// The six named priorities map to their letters, and 42, which is none of them, gives '?'. A null
// tag prints as nothing while a null text prints as "(null)". The percent signs must come out
// unchanged, so the text may not be used as a format string.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineTest,
    ::testing::Values(LineCase{"Verbose", lum_platform::kLogVerbose, "Talven", "v", "V/Talven: v\n"},
                      LineCase{"Debug", lum_platform::kLogDebug, "Talven", "d", "D/Talven: d\n"},
                      LineCase{"Info", lum_platform::kLogInfo, "Talven", "i", "I/Talven: i\n"},
                      LineCase{"Warn", lum_platform::kLogWarn, "Talven", "w", "W/Talven: w\n"},
                      LineCase{"Error", lum_platform::kLogError, "Talven", "e", "E/Talven: e\n"},
                      LineCase{"Fatal", lum_platform::kLogFatal, "Talven", "f", "F/Talven: f\n"},
                      LineCase{"UnknownPriority", 42, "Talven", "x", "?/Talven: x\n"},
                      LineCase{"PercentSignsAsTheyStand", lum_platform::kLogInfo, "T",
                               "100% %s %d %n", "I/T: 100% %s %d %n\n"},
                      LineCase{"EmptyText", lum_platform::kLogInfo, "T", "", "I/T: \n"},
                      LineCase{"NullTagAndText", lum_platform::kLogInfo, nullptr, nullptr,
                               "I/: (null)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogWrite, OverlongTextIsCutButKeepsItsNewline) {
  const std::string text(10000, 'x');
  lum_test::CaptureFd capture;
  lum_platform::LogWrite(lum_platform::kLogInfo, "T", text.c_str());
  const std::string line = capture.Finish();
  // This has to be an ASSERT: the subtraction of 6 below is unsigned and would wrap for a line
  // shorter than that.
  ASSERT_GT(line.size(), 1000u);
  EXPECT_LT(line.size(), text.size());
  // The 6 is the five characters of "I/T: " plus the newline, so a cut line of 1024 bytes would
  // have to hold 1018 times 'x'. The exact limit is left open.
  EXPECT_EQ(line, "I/T: " + std::string(line.size() - 6, 'x') + "\n");
}

TEST(LogWrite, LinesOfConcurrentThreadsDoNotInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  lum_test::CaptureFd capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Thread t writes only its own letter, 'a' for 0 up to 'h' for 7, so a mixed line shows two
      // letters.
      const std::string text(300, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) lum_platform::LogWrite(lum_platform::kLogInfo, "T", text.c_str());
    });
  }
  // The threads must be done before Finish, or lines still to be written would be missing from the
  // count.
  for (std::thread& thread : threads) thread.join();

  std::istringstream lines(capture.Finish());
  std::vector<int> seen(kThreads, 0);
  std::string line;
  while (std::getline(lines, line)) {
    // getline drops the newline, which leaves the 5 characters of the prefix and 300 letters. Two
    // lines run together or one torn apart would give another length.
    ASSERT_EQ(line.size(), 5u + 300u) << line;
    ASSERT_EQ(line.compare(0, 5, "I/T: "), 0) << line;
    const char mark = line[5];
    // The letter becomes an index into `seen` below, so one out of range must stop the test here.
    ASSERT_TRUE(mark >= 'a' && mark < 'a' + kThreads) << line;
    ASSERT_EQ(line.find_first_not_of(mark, 5), std::string::npos) << line;
    ++seen[mark - 'a'];
  }
  // No line may be lost or doubled either: 200 from each of the 8 threads, 1600 in all.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kLines) << "thread " << t;
}

}  // namespace
