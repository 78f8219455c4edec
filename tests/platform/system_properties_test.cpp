// The host stand-in of the system properties: values from the property
// file, with the defaults and the boolean words of the platform interface.
#include "platform/system_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

using lum_platform::kPropertyValueMax;
using lum_platform::PropertyGet;
using lum_platform::PropertyGetBool;

class SystemPropertiesTest : public ::testing::Test {
 protected:
  void Write(const std::string& contents) { dir_.WriteFile("data/local.prop", contents); }
  // Looks the key up and checks on the way that the returned length matches the string in the
  // buffer, for found values and defaults alike. `length` is optional and receives the returned
  // number.
  std::string Get(const char* key, const char* defaultValue, int* length = nullptr) {
    char value[kPropertyValueMax];
    // With the buffer full of 'x', an empty result or a terminator must come from PropertyGet and
    // cannot be left over from zeroed memory.
    memset(value, 'x', sizeof value);
    int n = PropertyGet(key, value, defaultValue);
    if (length != nullptr) *length = n;
    EXPECT_EQ(static_cast<size_t>(n), strlen(value));
    return value;
  }
  lum_test::ScratchDir dir_;
};

TEST_F(SystemPropertiesTest, ValuesComeFromTheFileAndTheLastLineWins) {
  // Blanks around key and value are dropped, the line without '=' is passed over, and the second
  // ro.debuggable replaces the first.
  Write("# comment\n\n  debug.egl.profiler = 1 \nro.debuggable=0\nnot a property\nro.debuggable=1\n"
        "debug.egl.profiler.lib64=/vendor/lib64/libshim.so");  // last line without newline
  EXPECT_EQ(Get("debug.egl.profiler", "d"), "1");
  EXPECT_EQ(Get("ro.debuggable", "d"), "1");
  EXPECT_EQ(Get("debug.egl.profiler.lib64", nullptr), "/vendor/lib64/libshim.so");
  EXPECT_EQ(Get("debug.egl", "d"), "d") << "a key matches whole, not by prefix";
}

TEST_F(SystemPropertiesTest, UnsetOrEmptyGivesTheDefault) {
  Write("empty=\n");
  // Starts at a value that no successful call returns, so a length that was not set would show.
  int length = -1;
  EXPECT_EQ(Get("empty", "fallback", &length), "fallback");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Get("missing", nullptr, &length), "");
  EXPECT_EQ(length, 0);
  dir_.Remove("data/local.prop");
  EXPECT_EQ(Get("empty", "no file"), "no file");
}

TEST_F(SystemPropertiesTest, LongValuesAreCutToTheBufferAndOverlongLinesSkipped) {
  const std::string longValue(200, 'v');
  Write("long=" + longValue + "\nhuge=" + std::string(5000, 'h') + "\nafter=ok\n");
  // One byte of the buffer goes to the terminator, so at most kPropertyValueMax - 1 characters of
  // the 200 remain.
  EXPECT_EQ(Get("long", nullptr), longValue.substr(0, kPropertyValueMax - 1));
  EXPECT_EQ(Get("huge", "skipped"), "skipped");
  EXPECT_EQ(Get("after", nullptr), "ok") << "the rest of an overlong line is not read as lines";
}

TEST_F(SystemPropertiesTest, BooleanWords) {
  struct Case {
    const char* value;
    bool withFalseDefault;
    bool withTrueDefault;
  };
  // The first ten words decide the result whatever the default is. "TRUE" and "2" are not among
  // the known words, since case counts, so they give back the default.
  const Case cases[] = {
      {"1", true, true},     {"y", true, true},      {"yes", true, true},   {"on", true, true},
      {"true", true, true},  {"0", false, false},    {"n", false, false},   {"no", false, false},
      {"off", false, false}, {"false", false, false}, {"TRUE", false, true}, {"2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The file is rewritten for each word, so a lookup that kept the value from an earlier round
    // would fail here.
    Write(std::string("flag=") + c.value + "\n");
    EXPECT_EQ(PropertyGetBool("flag", false), c.withFalseDefault);
    EXPECT_EQ(PropertyGetBool("flag", true), c.withTrueDefault);
  }
  EXPECT_TRUE(PropertyGetBool("unset", true));
  EXPECT_FALSE(PropertyGetBool("unset", false));
}

}  // namespace
