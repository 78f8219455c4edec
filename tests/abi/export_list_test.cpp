// The binary interface of the shipped library, checked from its ELF file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

// Compiling these here checks their layout assertions on every target.
#include "lum_bin_log.h"
#include "lum_debug.h"
#include "lum_event.h"
#include "lum_khr_debug.h"
#include "lum_linked_list.h"
#include "lum_memory.h"
#include "lum_mutex.h"
#include "lum_os_utils.h"
#include "lum_semaphore.h"
#include "tests/abi/elf_symbols.h"

namespace {

using lum_test::Demangle;
using lum_test::ElfDynamicInfo;

std::set<std::string> ReadExpected() {
  std::set<std::string> names;
  std::ifstream in(LUM_EXPECTED_EXPORTS);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

// va_list is a different type per architecture (a pointer to
// __va_list_tag on x86-64, std::__va_list on arm64); the list carries the
// x86-64 spelling.
std::string Canonical(std::string name) {
  const std::string arm64 = "std::__va_list";
  for (size_t at; (at = name.find(arm64)) != std::string::npos;) name.replace(at, arm64.size(), "__va_list_tag*");
  return name;
}

ElfDynamicInfo ReadLibrary() {
  ElfDynamicInfo info;
  std::string error;
  EXPECT_TRUE(lum_test::ReadElfDynamicInfo(LUM_SHIPPED_LIBRARY, &info, &error)) << error;
  return info;
}

TEST(ExportList, MatchesCheckedInList) {
  std::set<std::string> expected = ReadExpected();
  ASSERT_FALSE(expected.empty()) << "cannot read " << LUM_EXPECTED_EXPORTS;
  std::set<std::string> actual;
  for (const std::string& name : ReadLibrary().defined) {
    // AddressSanitizer adds one ODR indicator per exported variable.
    if (name.rfind("__odr_asan", 0) == 0) continue;
    actual.insert(Canonical(Demangle(name)));
  }

  std::string missing, extra;
  for (const std::string& name : expected) {
    if (!actual.count(name)) missing += "  " + name + "\n";
  }
  for (const std::string& name : actual) {
    if (!expected.count(name)) extra += "  " + name + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "exports missing from the library:\n" << missing;
  EXPECT_TRUE(extra.empty()) << "exports not in " << LUM_EXPECTED_EXPORTS << ":\n" << extra;
}

// A library loaded into every process must not drag in the C++ runtime, and
// the library uses no global new/delete, exceptions or type information.
TEST(ExportList, NeedsNoCxxRuntime) {
  ElfDynamicInfo info = ReadLibrary();
  for (const std::string& needed : info.needed) {
    EXPECT_EQ(needed.find("libstdc++"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libc++"), std::string::npos) << needed;
  }
  const char* forbidden[] = {"operator new", "operator delete", "__cxa_throw", "__cxa_begin_catch",
                             "__gxx_personality", "typeinfo", "__cxa_pure_virtual",
                             "__cxa_guard_acquire"};
  for (const std::string& name : info.undefined) {
    std::string demangled = Demangle(name);
    for (const char* word : forbidden) {
      EXPECT_EQ(demangled.find(word), std::string::npos) << "library references " << demangled;
    }
  }
}

}  // namespace
