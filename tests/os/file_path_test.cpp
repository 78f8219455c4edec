// LumFile: the path text operations, their limits, and the two queries.
#include "lum_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <memory>
#include <ostream>
#include <string>

#include "lum_os_utils.h"
#include "tests/support/fault_injection.h"
#include "tests/support/scratch_dir.h"

namespace {

// Exercises LumFile, which holds a path in a fixed-size buffer and edits it as text, and compares
// both the result code and the path left behind. Objects come from Create and must end through
// Destroy, so FilePtr pairs the two with this deleter. Most operations have a table of cases run
// by one parameterized test, with extra tests for null input and exact limits. Paths may hold at
// most 1022 characters, and the operations differ in what they leave after a failure. The last
// group works on real files in a scratch directory.
struct FileDeleter {
  void operator()(LumFile* file) const { file->Destroy(); }
};
using FilePtr = std::unique_ptr<LumFile, FileDeleter>;

// The caller owns the object. Null text is accepted and gives an empty path; the pointer itself is
// null when Create fails.
FilePtr Make(const char* text, int relative = 0) { return FilePtr(LumFile::Create(text, relative)); }

// This library's directory as the linker reports its file.
std::string ModuleDirectory() {
  char name[PATH_MAX];
  // On failure the marker text is returned, so a comparison against it fails with a visible word.
  // Otherwise the last slash and the name after it are cut: "/a/b/lib.so" gives "/a/b".
  if (LumOsUtils::GetModuleName(name, sizeof name) != 1) return "<none>";
  std::string path = name;
  return path.substr(0, path.rfind('/'));
}

TEST(FileCreate, HoldsThePathAndEndsThroughDestroy) {
  FilePtr file = Make("/data/app/lib.so");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->path, "/data/app/lib.so");
  // The directory field stays empty after Create; SplitPath is what fills it.
  EXPECT_STREQ(file->directory, "");
  FilePtr empty = Make(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->path, "");
}

// Called through the exported symbol, as a driver holding a null object
// does, so that the test itself makes no member call on null.
TEST(FileCreate, DestroyOnNullDoesNothing) {
  using DestroyFn = void (*)(LumFile*);
  // This is the mangled name of LumFile::Destroy(). On the platforms that use this mangling the
  // object is passed as an ordinary first argument, so the function can be called through a plain
  // pointer. A member call on null would be undefined, and the compiler could assume that it never
  // happens.
  const DestroyFn destroy = reinterpret_cast<DestroyFn>(dlsym(RTLD_DEFAULT, "_ZN7LumFile7DestroyEv"));
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr);
}

TEST(FileCreate, FailsOnExhaustionOrAPathThatDoesNotFit) {
  {
    lum_test::ScopedFault fault(lum_platform::Fault::kHeapAlloc);
    EXPECT_EQ(LumFile::Create("/a", 0), nullptr);
  }
  // One character over the limit makes Create return null, whereas SetPath on an existing object
  // reports 1 and empties the path.
  EXPECT_EQ(LumFile::Create(std::string(1023, 'x').c_str(), 0), nullptr);
}

TEST(FileCreate, CurrentModuleIsThisLibrarysFile) {
  FilePtr module(LumFile::CreateCurrentModule());
  ASSERT_NE(module, nullptr);
  char name[PATH_MAX];
  ASSERT_EQ(LumOsUtils::GetModuleName(name, sizeof name), 1);
  EXPECT_STREQ(module->path, name);
}

struct SetPathCase {
  const char* name;
  std::string text;
  int relative;
  int result;
  std::string path;  // "@" stands for this library's directory
};

void PrintTo(const SetPathCase& c, std::ostream* os) { *os << c.name; }

class SetPathTest : public ::testing::TestWithParam<SetPathCase> {};

TEST_P(SetPathTest, ResultAndPath) {
  const SetPathCase& c = GetParam();
  // Starts from a path that no case expects, so a failure that clears the path differs from one
  // that leaves it alone.
  FilePtr file = Make("/previous");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->SetPath(c.text.c_str(), c.relative), c.result);
  std::string expected = c.path;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The directory is known only at run time, hence the placeholder.
  if (expected.rfind("@", 0) == 0) expected.replace(0, 1, ModuleDirectory());
  EXPECT_EQ(file->path, expected);
}

// The module's directory is put in front only when the flag is exactly 1 and the text starts with
// one or two dots followed by a slash or backslash. The pieces are joined as they stand, so
// "./x.so" keeps its "./" in the middle. In the last case the text has 1020 characters and would
// fit alone; the directory and the slash push it over.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPathTest,
    ::testing::Values(SetPathCase{"Chars1022Fit", std::string(1022, 'a'), 0, 0, std::string(1022, 'a')},
                      SetPathCase{"Chars1023FailEmpty", std::string(1023, 'a'), 0, 1, ""},
                      SetPathCase{"Chars5000FailEmpty", std::string(5000, 'a'), 0, 1, ""},
                      SetPathCase{"Empty", "", 0, 0, ""},
                      SetPathCase{"DotSlashResolved", "./x.so", 1, 0, "@/./x.so"},
                      SetPathCase{"DotDotSlashResolved", "../x.so", 1, 0, "@/../x.so"},
                      SetPathCase{"DotBackslashResolved", ".\\x.so", 1, 0, "@/.\\x.so"},
                      SetPathCase{"DotSlashFlagZeroKept", "./x.so", 0, 0, "./x.so"},
                      SetPathCase{"FlagTwoIsNotRelative", "./x.so", 2, 0, "./x.so"},
                      SetPathCase{"DotWithoutSeparatorKept", ".x", 1, 0, ".x"},
                      SetPathCase{"ThreeDotsKept", ".../x", 1, 0, ".../x"},
                      SetPathCase{"AbsoluteKept", "/abs/y", 1, 0, "/abs/y"},
                      SetPathCase{"RelativeTooLongFailsEmpty", "./" + std::string(1018, 'r'), 1, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// directory + "/" + text must stay within 1022 characters.
TEST(SetPath, RelativeLimitCountsTheDirectory) {
  const size_t dir = ModuleDirectory().size();
  // Keeps the unsigned subtraction below from wrapping round to a huge length.
  ASSERT_LT(dir + 10, 1022u);
  FilePtr file = Make(nullptr);
  // Takes off the directory, the joining slash and the two characters of "./". With a directory of
  // 20 characters that leaves 999, and 20 + 1 + 2 + 999 is 1022.
  const std::string fits = "./" + std::string(1022 - dir - 1 - 2, 'f');
  EXPECT_EQ(file->SetPath(fits.c_str(), 1), 0);
  EXPECT_EQ(strlen(file->path), 1022u);
  const std::string over = fits + "f";
  EXPECT_EQ(file->SetPath(over.c_str(), 1), 1);
  EXPECT_STREQ(file->path, "");
}

// Used for both AppendPath and AppendExtension. In every failing case the expected path equals the
// start, since a failed append changes nothing, unlike a failed SetPath.
struct AppendCase {
  const char* name;
  std::string start;
  std::string piece;
  int result;
  std::string path;
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class AppendPathTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendPathTest, ResultAndPath) {
  const AppendCase& c = GetParam();
  FilePtr file = Make(c.start.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->AppendPath(c.piece.c_str()), c.result);
  EXPECT_EQ(file->path, c.path);
}

// The limit reserves one character for a separator even when none is added: path + piece + 1 may
// be at most 1022. So 1000 + 21 fits, and an empty path takes 1021 but not 1022. A path of 1001
// that already ends in a slash takes 20 more but not 21, although the result would have only 1022
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendPathTest,
    ::testing::Values(AppendCase{"AddsSeparator", "/a", "b", 0, "/a/b"},
                      AppendCase{"TrailingSeparatorKept", "/a/", "b", 0, "/a/b"},
                      AppendCase{"BothSeparatorsKept", "/a/", "/b", 0, "/a//b"},
                      AppendCase{"LeadingBackslash", "/a", "\\b", 0, "/a\\b"},
                      AppendCase{"EmptyPathTakesPiece", "", "b", 0, "b"},
                      AppendCase{"EmptyPathPiece1021Fits", "", std::string(1021, 'p'), 0, std::string(1021, 'p')},
                      AppendCase{"EmptyPathPiece1022Fails", "", std::string(1022, 'p'), 1, ""},
                      AppendCase{"JoinedTo1022Fits", std::string(1000, 'a'), std::string(21, 'b'), 0,
                                 std::string(1000, 'a') + "/" + std::string(21, 'b')},
                      AppendCase{"JoinedTo1023Fails", std::string(1000, 'a'), std::string(22, 'b'), 1,
                                 std::string(1000, 'a')},
                      AppendCase{"SeparatorJoin1021Fits", std::string(1000, 'a') + "/", std::string(20, 'b'), 0,
                                 std::string(1000, 'a') + "/" + std::string(20, 'b')},
                      AppendCase{"SeparatorJoin1022Fails", std::string(1000, 'a') + "/", std::string(21, 'b'), 1,
                                 std::string(1000, 'a') + "/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendPath, NullPieceFailsUnchanged) {
  FilePtr file = Make("/a");
  EXPECT_EQ(file->AppendPath(nullptr), 1);
  EXPECT_STREQ(file->path, "/a");
}

class AppendExtensionTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendExtensionTest, ResultAndPath) {
  const AppendCase& c = GetParam();
  FilePtr file = Make(c.start.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->AppendExtension(c.piece.c_str()), c.result);
  EXPECT_EQ(file->path, c.path);
}

// A dot is added only if neither side brings one, and when both do, both stay. Result 7 means
// there is no file name to extend, because the path is empty or ends in a separator; result 1
// means the joined text is too long. Here 1000 + 1 + 21 reaches exactly 1022.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendExtensionTest,
    ::testing::Values(AppendCase{"AddsDot", "f", "txt", 0, "f.txt"},
                      AppendCase{"DotInExtension", "f", ".txt", 0, "f.txt"},
                      AppendCase{"TwoDots", "f.", ".txt", 0, "f..txt"},
                      AppendCase{"PathEndsWithDot", "f.", "txt", 0, "f.txt"},
                      AppendCase{"EndsWithSlash", "/a/", "txt", 7, "/a/"},
                      AppendCase{"EndsWithBackslash", "a\\", "txt", 7, "a\\"},
                      AppendCase{"EmptyPath", "", "txt", 7, ""},
                      AppendCase{"To1022Fits", std::string(1000, 'a'), std::string(21, 'e'), 0,
                                 std::string(1000, 'a') + "." + std::string(21, 'e')},
                      AppendCase{"To1023Fails", std::string(1000, 'a'), std::string(22, 'e'), 1,
                                 std::string(1000, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

struct CleanupCase {
  const char* name;
  std::string before;
  std::string after;
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class CleanupTest : public ::testing::TestWithParam<CleanupCase> {};

// Cleanup works on the text alone here; none of these paths is created on disk. It returns 0 even
// when there is nothing to collapse.
TEST_P(CleanupTest, CollapsesDotDot) {
  FilePtr file = Make(GetParam().before.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Cleanup(), 0);
  EXPECT_EQ(file->path, GetParam().after);
}

// A ".." removes the name before it, so "/a/b/../c" becomes "/a/c", and at the end the slash
// stays: "/a/b/.." becomes "/a/". A ".." close to the start is left alone: "a/../b" is kept, while
// "ab/../c" becomes "c". Single dots and dots inside names are not touched.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CleanupTest,
    ::testing::Values(CleanupCase{"Middle", "/a/b/../c", "/a/c"}, CleanupCase{"AtEnd", "/a/b/..", "/a/"},
                      CleanupCase{"DoubleSlash", "/a//../c", "/a/c"}, CleanupCase{"NoLeadingSlash", "ab/../c", "c"},
                      CleanupCase{"WithinFirstThreeKept", "a/../b", "a/../b"},
                      CleanupCase{"LeadingKept", "../a", "../a"}, CleanupCase{"TwoUp", "/x/../../b", "b"},
                      CleanupCase{"Backslashes", "a\\b\\..\\c", "c"},
                      CleanupCase{"SingleDotsKept", "/a/./b/.", "/a/./b/."},
                      CleanupCase{"DotsInNamesKept", "/a/b..c/..d", "/a/b..c/..d"},
                      CleanupCase{"ThreeDotsKept", "/a/b/.../c", "/a/b/.../c"},
                      CleanupCase{"Repeated", "/a/b/c/../../d", "/a/d"},
                      CleanupCase{"UpFromRoot", "/../a", "/../a"},
                      CleanupCase{"BeyondTheStart", "/aa/../../../b", "b"},
                      CleanupCase{"OnlyDotDots", "/..", "/.."},
                      CleanupCase{"SlashesOnly", "////..", "///"},
                      CleanupCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
  const char* name;
  std::string path;
  int result;
  std::string directory, fileName, extension;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, PartsByPosixRules) {
  const SplitCase& c = GetParam();
  FilePtr file = Make(c.path.c_str());
  ASSERT_NE(file, nullptr);
  LumFile::SplitPathData parts = {};
  EXPECT_EQ(file->SplitPath(&parts), c.result);
  // EXPECT_EQ on two C strings compares addresses, so these three lines require the parts to point
  // at the object's own fields. They are therefore valid only as long as the object, and they show
  // the values of any later split. The row with the 256-character name expects this even though
  // the split fails.
  EXPECT_EQ(parts.directory, file->directory);
  EXPECT_EQ(parts.fileName, file->fileName);
  EXPECT_EQ(parts.extension, file->extension);
  EXPECT_EQ(file->directory, c.directory);
  EXPECT_EQ(file->fileName, c.fileName);
  EXPECT_EQ(file->extension, c.extension);
  // Worth checking because the POSIX dirname and basename functions may write into the string they
  // are given.
  EXPECT_EQ(file->path, c.path) << "the path changed";
}

// Trailing slashes are dropped before splitting, and a path without a directory gets ".". Only the
// last dot starts the extension, so "/data/.profile" has an empty name. Length is handled in two
// ways: an extension is cut to 31 characters, but a name over 255 fails the split. The empty
// extension of "/a/b" relies on the object being new.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    ::testing::Values(SplitCase{"Library", "/data/app/lib.so", 0, "/data/app", "lib", "so"},
                      SplitCase{"DotFile", "/data/.profile", 0, "/data", "", "profile"},
                      SplitCase{"Empty", "", 0, ".", "", ""},
                      SplitCase{"NameOnly", "lib.so", 0, ".", "lib", "so"},
                      SplitCase{"LastDotCounts", "/a/x.tar.gz", 0, "/a", "x.tar", "gz"},
                      SplitCase{"NoExtension", "/a/b", 0, "/a", "b", ""},
                      SplitCase{"TrailingSlashes", "/a/b.c//", 0, "/a", "b", "c"},
                      SplitCase{"Root", "/", 0, "/", "/", ""},
                      SplitCase{"UnderRoot", "/x.so", 0, "/", "x", "so"},
                      SplitCase{"DoubleSlashes", "a//b//c.d", 0, "a//b", "c", "d"},
                      SplitCase{"ExtensionCutTo31", "/e." + std::string(40, 'x'), 0, "/", "e", std::string(31, 'x')},
                      SplitCase{"NameOf255Fits", "/d/" + std::string(255, 'n'), 0, "/d", std::string(255, 'n'), ""},
                      // A base name longer than 255 does not fit: nothing changes.
                      SplitCase{"NameOf256Fails", "/d/" + std::string(256, 'n'), 1, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitPath, NullOutFailsAndAFailureKeepsTheFields) {
  FilePtr file = Make("/data/app/lib.so");
  EXPECT_EQ(file->SplitPath(nullptr), 1);
  EXPECT_STREQ(file->directory, "");
  LumFile::SplitPathData parts;
  ASSERT_EQ(file->SplitPath(&parts), 0);
  // SetPath accepts these 303 characters, being under its own limit; it is SplitPath that rejects
  // the 300-character name.
  ASSERT_EQ(file->SetPath(("/d/" + std::string(300, 'n')).c_str(), 0), 0);
  EXPECT_EQ(file->SplitPath(&parts), 1);
  EXPECT_STREQ(parts.directory, "/data/app");
  EXPECT_STREQ(parts.fileName, "lib");
  EXPECT_STREQ(parts.extension, "so");
  // Without a dot the extension keeps what an earlier split found.
  ASSERT_EQ(file->SetPath("/x/plain", 0), 0);
  EXPECT_EQ(file->SplitPath(&parts), 0);
  EXPECT_STREQ(parts.fileName, "plain");
  EXPECT_STREQ(parts.extension, "so");
}

// ---- the file-system queries

class FileQueryTest : public ::testing::Test {
 protected:
  // Reference: 1 January 2013 00:00:00 local time, as mktime makes it.
  static time_t Reference() {
    // Zeroed fields already mean January and midnight. Years count from 1900, so 113 is 2013, and
    // the day must be set because it starts at 1.
    struct tm t = {};
    t.tm_year = 113;
    t.tm_mday = 1;
    return mktime(&t);
  }
  void SetMtime(const std::string& path, time_t mtime) {
    struct utimbuf times = {mtime, mtime};
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  lum_test::ScratchDir dir_;
};

TEST_F(FileQueryTest, ExistsAsStatSeesIt) {
  dir_.WriteFile("present", "x");
  EXPECT_TRUE(Make("present")->Exists());
  EXPECT_TRUE(Make(dir_.path().c_str())->Exists()) << "a directory exists too";
  EXPECT_FALSE(Make("absent")->Exists());
  // An empty path names no file, so stat fails on it; it is not taken as the current directory.
  EXPECT_FALSE(Make("")->Exists());
}

TEST_F(FileQueryTest, RelativeTimestampInSinglePrecision) {
  dir_.WriteFile("f", "x");
  struct Case {
    const char* name;
    int64_t offset;  // from the reference
    uint32_t expected;
  };
  // Times at or before the reference give 0. For 2^24 + 3 the neighbours that a float can hold are
  // 2^24 + 2 and 2^24 + 4; the tie goes to the one with an even significand, 2^24 + 4. For 2^28 +
  // 40 the neighbours are + 32 and + 64, and 32 is nearer.
  const Case cases[] = {
      {"AtTheReference", 0, 0},
      {"OneHour", 3600, 3600},
      {"Before", -1, 0},
      {"LongBefore", -86400 * 400, 0},
      {"Exact2Pow24", int64_t{1} << 24, 1u << 24},
      // Above 2^24 seconds single precision steps by 2: 2^24 + 1 rounds to even.
      {"Rounded2Pow24Plus1", (int64_t{1} << 24) + 1, 1u << 24},
      {"Rounded2Pow24Plus3", (int64_t{1} << 24) + 3, (1u << 24) + 4},
      // Between 2^28 and 2^29, steps of 32 seconds.
      {"Steps32", (int64_t{1} << 28) + 40, (1u << 28) + 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is stamped again for each case, and a new LumFile then queries it.
    SetMtime("f", Reference() + c.offset);
    EXPECT_EQ(Make("f")->GetRelativeTimestamp(), c.expected);
  }
  // A missing file also gives 0, so the result alone does not tell it from a file dated at or
  // before the reference.
  EXPECT_EQ(Make("missing")->GetRelativeTimestamp(), 0u);
}

}  // namespace
