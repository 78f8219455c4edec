// The BSD bounded copies of the host stand-in. Process and thread identity
// is tested through LumOsUtils (tests/os/process_test.cpp), as the library
// and the driver see it.
#include "platform/bionic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

constexpr char kGuard = '#';

struct CopyCase {
  const char* name;
  std::string before;  // leading bytes of the buffer before the call
  const char* src;
  size_t size;
  std::string after;  // leading bytes after the call; every later byte is guard
  size_t result;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

struct Buffer {
  explicit Buffer(const std::string& leading) {
    memset(bytes, kGuard, sizeof bytes);
    memcpy(bytes, leading.data(), leading.size());
  }
  std::string Bytes() const { return std::string(bytes, sizeof bytes); }
  char bytes[16];
};

std::string Expected(const std::string& leading) { return Buffer(leading).Bytes(); }

class StrlcpyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StrlcpyTest, CopiesAtMostSizeMinusOneAndReturnsSourceLength) {
  const CopyCase& c = GetParam();
  Buffer buffer(c.before);
  EXPECT_EQ(lum_platform::Strlcpy(buffer.bytes, c.src, c.size), c.result);
  EXPECT_EQ(buffer.Bytes(), Expected(c.after));
}

INSTANTIATE_TEST_SUITE_P(Cases, StrlcpyTest,
                         ::testing::Values(CopyCase{"Roomy", "", "hello", 10, "hello\0"s, 5},
                                           CopyCase{"ExactFit", "", "hello", 6, "hello\0"s, 5},
                                           CopyCase{"CutByOne", "", "hello", 5, "hell\0"s, 5},
                                           CopyCase{"OnlyTerminator", "", "hello", 1, "\0"s, 5},
                                           CopyCase{"SizeZeroWritesNothing", "", "hello", 0, "", 5},
                                           CopyCase{"EmptySource", "", "", 4, "\0"s, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class StrlcatTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StrlcatTest, AppendsWithinSizeAndReturnsTheLengthItTriedToMake) {
  const CopyCase& c = GetParam();
  Buffer buffer(c.before);
  EXPECT_EQ(lum_platform::Strlcat(buffer.bytes, c.src, c.size), c.result);
  EXPECT_EQ(buffer.Bytes(), Expected(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrlcatTest,
    ::testing::Values(CopyCase{"Roomy", "ab\0"s, "cd", 10, "abcd\0"s, 4},
                      CopyCase{"CutToSize", "ab\0"s, "cdef", 5, "abcd\0"s, 6},
                      CopyCase{"FullDestinationGetsNothing", "ab\0"s, "cd", 3, "ab\0"s, 4},
                      CopyCase{"EmptyDestination", "\0"s, "xyz", 2, "x\0"s, 3},
                      // No terminator within the size: nothing is written
                      // and the result counts the whole size.
                      CopyCase{"UnterminatedDestination", "abc", "de", 3, "abc", 5},
                      CopyCase{"SizeZero", "\0"s, "de", 0, "\0"s, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
