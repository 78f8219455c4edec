// CPU counts from the sysfs lists: fixture files at the fixed paths (the
// test flavour reads them under the scratch directory), and this machine's
// live lists against sysconf.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "lum_os_utils.h"
#include "tests/support/fault_injection.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks the two CPU counting calls of LumOsUtils by writing list text into a scratch directory
// and comparing the results. CpuGetOnlineCount walks the whole online list and also fills a 32-bit
// mask, while CpuGetTotalCount uses only the first entry of the present list. Parameterized tables
// cover the parsing, and the CpuListFileTest cases cover unreadable files, failed allocation,
// rereading and the live system lists. A list has to be written before the call that reads it.
constexpr char kOnline[] = "sys/devices/system/cpu/online";
constexpr char kPresent[] = "sys/devices/system/cpu/present";
// A start value that no expected mask equals, so a mask that was never written can be told from
// one written as 0.
constexpr uint32_t kUntouched = 0xDEADBEEF;

struct OnlineCase {
  const char* name;
  std::string text;
  uint32_t count;
  uint32_t mask;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const OnlineCase& c, std::ostream* os) { *os << c.name; }

class OnlineCountTest : public ::testing::TestWithParam<OnlineCase> {
 protected:
  lum_test::ScratchDir dir_;
};

TEST_P(OnlineCountTest, CountAndMask) {
  const OnlineCase& c = GetParam();
  dir_.WriteFile(kOnline, c.text);
  uint32_t mask = kUntouched;
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), c.count);
  EXPECT_EQ(mask, c.mask);
}

// Each CPU below 32 sets the bit of its number: "0-3,6" gives 0x0F plus 0x40, so 0x4F with a count
// of 5. Higher CPUs add to the count alone: "30-33" counts 4 but sets just bits 30 and 31. In
// "1-,3" the 1 counts first and the open range then adds 2 and 3, giving 0xE. Text without numbers
// still writes a mask of 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, OnlineCountTest,
    ::testing::Values(OnlineCase{"Range0to7", "0-7\n", 8, 0xFF}, OnlineCase{"Single0", "0\n", 1, 0x1},
                      OnlineCase{"RangeAndSingle", "0-3,6\n", 5, 0x4F},
                      OnlineCase{"TwoRanges", "0-1,4-5\n", 4, 0x33},
                      OnlineCase{"Singles", "0,2,4\n", 3, 0x15},
                      OnlineCase{"TwoDigitNumberReadOnce", "0-11\n", 12, 0xFFF},
                      OnlineCase{"Above31CountedWithoutBit", "0-35\n", 36, 0xFFFFFFFF},
                      OnlineCase{"Cpu31SetsTheTopBit", "31\n", 1, 0x80000000},
                      OnlineCase{"OnlyAbove31", "32,40-47\n", 9, 0},
                      OnlineCase{"RangeAcross32", "30-33\n", 4, 0xC0000000},
                      OnlineCase{"NoNewline", "2-3", 2, 0xC},
                      // A reversed range adds nothing; its start still counts.
                      OnlineCase{"ReversedRange", "5-3\n", 1, 0x20},
                      OnlineCase{"EqualEnds", "4-4\n", 1, 0x10},
                      // A pending '-' survives other bytes; a leading one ends a range from 0.
                      OnlineCase{"DashSurvivesComma", "1-,3\n", 3, 0xE},
                      OnlineCase{"LeadingDash", "-2\n", 2, 0x6},
                      // Absurd numbers saturate: no wrap, no loop over billions, no shift past 31.
                      OnlineCase{"HugeSingle", "99999999999999999999\n", 1, 0},
                      OnlineCase{"HugeRange", "0-4294967295\n", UINT32_MAX, 0xFFFFFFFF},
                      OnlineCase{"CountSaturates", "0-4294967295,0-4294967295\n", UINT32_MAX, 0xFFFFFFFF},
                      OnlineCase{"Garbage", "cpu:x;\n", 0, 0},
                      OnlineCase{"OnlyNewline", "\n", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class CpuListFileTest : public ::testing::Test {
 protected:
  lum_test::ScratchDir dir_;
};

TEST_F(CpuListFileTest, UnreadableOnlineListLeavesTheMask) {
  uint32_t mask = kUntouched;
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 0u) << "missing";
  dir_.WriteFile(kOnline, "");
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 0u) << "empty";
  // The file has to go first, since a directory cannot be created under a name that is taken.
  dir_.Remove(kOnline);
  dir_.WriteFile(std::string(kOnline) + "/inside", "0-3\n");  // a directory
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 0u) << "directory";
  EXPECT_EQ(mask, kUntouched);
}

TEST_F(CpuListFileTest, HeapExhaustionIsAnUnreadableList) {
  dir_.WriteFile(kOnline, "0-3\n");
  dir_.WriteFile(kPresent, "0-3\n");
  uint32_t mask = kUntouched;
  {
    // The fault covers both calls, and each falls back as it does for a missing file: 0 for the
    // online count, 1 for the total.
    lum_test::ScopedFault fault(lum_platform::Fault::kHeapAlloc, 0, 2);
    EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 0u);
    EXPECT_EQ(LumOsUtils::CpuGetTotalCount(), 1u);
  }
  EXPECT_EQ(mask, kUntouched);
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 4u);
}

struct PresentCase {
  const char* name;
  std::string text;
  uint32_t count;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class TotalCountTest : public ::testing::TestWithParam<PresentCase> {
 protected:
  lum_test::ScratchDir dir_;
};

TEST_P(TotalCountTest, FirstRangeOnly) {
  dir_.WriteFile(kPresent, GetParam().text);
  EXPECT_EQ(LumOsUtils::CpuGetTotalCount(), GetParam().count);
}

// The count is last - first + 1 of the first range, so "4-7" gives 4, and a lone first number
// gives 1 whatever follows it. "0-4294967295" would be 2^32, which wraps to 0 in 32 bits, so
// UINT32_MAX is expected.
INSTANTIATE_TEST_SUITE_P(
    Lists, TotalCountTest,
    ::testing::Values(PresentCase{"Range0to7", "0-7\n", 8}, PresentCase{"Single0", "0\n", 1},
                      PresentCase{"TwoDigits", "0-11\n", 12}, PresentCase{"FirstRangeOnly", "0-3,5-7\n", 4},
                      PresentCase{"RangeNotFromZero", "4-7\n", 4}, PresentCase{"SinglesOnly", "0,2,4\n", 1},
                      PresentCase{"Empty", "", 1},
                      // A reversed range would wrap to billions; it counts as no range.
                      PresentCase{"ReversedRange", "7-3\n", 1},
                      PresentCase{"HugeRangeSaturates", "0-4294967295\n", UINT32_MAX},
                      PresentCase{"HugeNumbersSaturate", "1-99999999999999999999\n", UINT32_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

// The total never drops to 0 in these cases, unlike the online count, which is 0 for a missing
// list.
TEST_F(CpuListFileTest, MissingPresentListGivesOne) { EXPECT_EQ(LumOsUtils::CpuGetTotalCount(), 1u); }

// Every call reads the file anew.
TEST_F(CpuListFileTest, NothingIsCached) {
  uint32_t mask = 0;
  dir_.WriteFile(kOnline, "0-3\n");
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 4u);
  dir_.WriteFile(kOnline, "0,2\n");
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), 2u);
  EXPECT_EQ(mask, 0x5u);
}

// The live sysfs files (reported at a page's size, longer than their text)
// against what the C library counts.
TEST_F(CpuListFileTest, LiveListsOfThisMachine) {
  dir_.Symlink("/sys/devices/system/cpu/online", kOnline);
  dir_.Symlink("/sys/devices/system/cpu/present", kPresent);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  uint32_t mask = 0;
  EXPECT_EQ(LumOsUtils::CpuGetOnlineCount(&mask), static_cast<uint32_t>(online));
  // The mask has room for 32 CPUs, so on a larger machine its bits cannot add up to the count.
  if (online <= 32) EXPECT_EQ(__builtin_popcount(mask), online);

  // The present list's first range, read here with sscanf.
  FILE* file = fopen("/sys/devices/system/cpu/present", "r");
  ASSERT_NE(file, nullptr);
  unsigned first = 0, last = 0;
  // The result is the number of fields read: "0-7" gives 2 and a count of 8, while "0" or "0,2"
  // stops after the first number and gives 1.
  const int fields = fscanf(file, "%u-%u", &first, &last);
  fclose(file);
  ASSERT_GE(fields, 1);
  EXPECT_EQ(LumOsUtils::CpuGetTotalCount(), fields == 2 ? last - first + 1 : 1u);
}

}  // namespace
