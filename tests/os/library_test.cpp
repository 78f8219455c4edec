// Dynamic libraries through LumOsUtils: mapping, symbol lookup, unmapping
// and the failure line of the operating-system debug group.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <ostream>
#include <string>

#include "lum_debug.h"
#include "lum_os_utils.h"
#include "tests/support/capture_fd.h"
#include "tests/support/debug_file.h"

namespace {

constexpr char kMissingPath[] = "/nonexistent/lum-test/libLumMissing.so";

// Sends debug lines of the given groups to a temporary file.
class LibMapDebugTest : public lum_test::DebugFileTest {
 protected:
  void UseFile(uint32_t groupMask) {
    DebugFileTest::UseFile();
    g_lumDbgInfo.groupMask = groupMask;
  }
};

// What the linker says about opening `path` with every symbol resolved.
std::string LinkerReason(const char* path) {
  void* handle = dlopen(path, RTLD_NOW);
  if (handle != nullptr) {
    dlclose(handle);
    return "<opened>";
  }
  return dlerror();
}

std::string FailureLine(const char* path) {
  return "os_lib_map error: " + LinkerReason(path) + ", on '" + path + "'\n";
}

TEST(LibMap, MapsFindsAndUnmaps) {
  void* handle = LumOsUtils::LibMap(LUM_FIXTURE_PATH);
  ASSERT_NE(handle, nullptr);
  auto answer = reinterpret_cast<int (*)()>(LumOsUtils::LibGetaddr(handle, "lum_fixture_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(LumOsUtils::LibGetaddr(handle, "lum_fixture_absent"), nullptr);
  EXPECT_EQ(LumOsUtils::LibGetaddr(handle, nullptr), nullptr);

  EXPECT_EQ(LumOsUtils::LibUnmap(handle), 0);
  EXPECT_EQ(dlopen(LUM_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "not unmapped";
}

TEST(LibMap, MissingLibraryGivesNull) { EXPECT_EQ(LumOsUtils::LibMap(kMissingPath), nullptr); }

TEST_F(LibMapDebugTest, LibMapResolvesEverySymbolAtOnce) {
  UseFile(LumDebugGroupOs);
  // Mapped lazily the library would open; its call to a function that no
  // library defines fails it when every symbol is resolved at once.
  void* lazy = dlopen(LUM_FIXTURE_UNRESOLVED_PATH, RTLD_LAZY);
  ASSERT_NE(lazy, nullptr) << dlerror();
  dlclose(lazy);

  EXPECT_EQ(LumOsUtils::LibMap(LUM_FIXTURE_UNRESOLVED_PATH), nullptr);
  const std::string text = FileText();
  EXPECT_NE(text.find("lum_fixture_nowhere"), std::string::npos) << text;
  EXPECT_EQ(text, FailureLine(LUM_FIXTURE_UNRESOLVED_PATH) + "\n");
}

TEST(LibGetaddr, NullHandleNeverReachesTheLinker) {
  // dlsym(NULL, ...) searches the whole process on glibc and would find these.
  for (const char* name : {"malloc", "dlopen", "_ZN10LumOsUtils10LibGetaddrEPvPKc"}) {
    EXPECT_EQ(LumOsUtils::LibGetaddr(nullptr, name), nullptr) << name;
  }
}

// glibc's dlclose(NULL) crashes; this returns, with 0.
TEST(LibUnmap, NullHandleIsANoOp) { EXPECT_EQ(LumOsUtils::LibUnmap(nullptr), 0); }

struct FailureCase {
  const char* name;
  uint32_t groupMask;
  bool printed;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LibMapFailureLineTest : public LibMapDebugTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibMapFailureLineTest, PrintedOnlyWithTheOsGroup) {
  const FailureCase& c = GetParam();
  UseFile(c.groupMask);
  const std::string expected = c.printed ? FailureLine(kMissingPath) + "\n" : "";
  EXPECT_EQ(LumOsUtils::LibMap(kMissingPath), nullptr);
  EXPECT_EQ(FileText(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibMapFailureLineTest,
                         ::testing::Values(FailureCase{"NoGroups", 0, false},
                                           FailureCase{"AllButOs", ~uint32_t{LumDebugGroupOs}, false},
                                           FailureCase{"OsOnly", LumDebugGroupOs, true},
                                           FailureCase{"AllGroups", ~uint32_t{0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the record's output mode as loaded the line reaches the system log.
TEST_F(LibMapDebugTest, LibMapFailureLineToTheSystemLog) {
  g_lumDbgInfo.groupMask = LumDebugGroupOs;
  const std::string expected = "I/Talven: " + FailureLine(kMissingPath) + "\n";
  lum_test::CaptureFd capture;
  EXPECT_EQ(LumOsUtils::LibMap(kMissingPath), nullptr);
  EXPECT_EQ(capture.Finish(), expected);
}

}  // namespace
