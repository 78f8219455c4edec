// The profiler shim lookup: the default search path, the two properties,
// debuggable or dumpable processes, the place next to this library, the
// "egl/%s" rewrite and the 92-byte buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <sys/prctl.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "lum_file.h"
#include "lum_os_utils.h"
#include "tests/support/capture_fd.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char kFoundLine[] = "D/ZTP loading: Found shim on default path\n";
constexpr char kInitLine[] = "D/ZTP loading:  ... with init\n";

// Lets FilePtr release a LumFile through its own Destroy, where the default deleter would apply
// delete.
struct FileDeleter {
  void operator()(LumFile* file) const { file->Destroy(); }
};
using FilePtr = std::unique_ptr<LumFile, FileDeleter>;

// Keeps the trailing slash: "/a/b.so" gives "/a/". Without a slash, npos + 1 wraps to 0 and the
// result is empty.
std::string Dir(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string ModuleDirectory() {
  char name[PATH_MAX];
  return LumOsUtils::GetModuleName(name, sizeof name) == 1 ? Dir(name) : "<none>";
}

class ProfilerTest : public ::testing::Test {
 protected:
  // The lookup depends on the dumpable flag, so each test must start from 1, the value TearDown
  // puts back.
  void SetUp() override { ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1); }
  void TearDown() override {
    // The flag and the loaded shim belong to the whole process; left as they are, they would
    // change what the next test's lookup finds.
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    if (shim_ != nullptr) dlclose(shim_);
  }
  void Properties(const std::string& lines) { dir_.WriteFile("data/local.prop", lines); }
  // Makes `path` answer for the bare shim name.
  void LoadShim(const char* path) {
    // The linker compares a bare name with the sonames of loaded libraries before it searches any
    // directory, so the shim is found by name for as long as this handle stays open.
    shim_ = dlopen(path, RTLD_NOW);
    ASSERT_NE(shim_, nullptr) << dlerror();
  }
  // The looked-up path, or "<null>", with the system-log lines it wrote.
  std::string Lookup(std::string* log = nullptr) {
    // The capture spans the lookup alone, and Finish comes before any check, so test output does
    // not mix with the log lines.
    lum_test::CaptureFd capture;
    FilePtr file(LumOsUtils::GetProfilerShimLibrary());
    const std::string text = capture.Finish();
    if (log != nullptr) *log = text;
    return file != nullptr ? file->path : "<null>";
  }
  lum_test::ScratchDir dir_;
  void* shim_ = nullptr;
};

TEST_F(ProfilerTest, OffOpensNothing) {
  LoadShim(LUM_SHIM_PATH);
  for (const char* lines : {"", "debug.egl.profiler=0\n", "debug.egl.profiler=maybe\n"}) {
    SCOPED_TRACE(lines);
    // A shim is loaded and a path is set as well, so a lookup that ignored the switch would return
    // something. A missing value, "0" and "maybe" all count as off.
    Properties(std::string(lines) + "persist.sys.ovr.profiler.lib64=/p.so\n");
    std::string log;
    EXPECT_EQ(Lookup(&log), "<null>");
    EXPECT_EQ(log, "");
  }
}

TEST_F(ProfilerTest, ShimOnTheDefaultPathIsTestedAndClosedAgain) {
  LoadShim(LUM_SHIM_PATH);
  Properties("debug.egl.profiler=1\npersist.sys.ovr.profiler.lib64=/p.so\n");
  std::string log;
  EXPECT_EQ(Lookup(&log), "libtracekit_lum.so");
  EXPECT_EQ(log, std::string(kFoundLine) + kInitLine);
  // The fixture's own handle has to go first. RTLD_NOLOAD then finds the library only if the
  // lookup still holds a reference to it.
  dlclose(shim_);
  shim_ = nullptr;
  EXPECT_EQ(dlopen(LUM_SHIM_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the lookup kept the shim open";
}

TEST_F(ProfilerTest, ShimWithoutInitIsNotFound) {
  LoadShim(LUM_SHIM_NOINIT_PATH);
  // The shim opens, so the first line is logged, but without the init function the lookup moves on
  // to the persistent path. The value "true" switches the profiler on just as "1" does.
  Properties("debug.egl.profiler=true\npersist.sys.ovr.profiler.lib64=/data/local/tmp/libshim.so\n");
  std::string log;
  EXPECT_EQ(Lookup(&log), "/data/local/tmp/libshim.so");
  EXPECT_EQ(log, kFoundLine);
}

// A driver that repoints DEFAULT_LIBRARY_NAME changes only the fallbacks.
TEST_F(ProfilerTest, DefaultPathTestUsesTheFixedName) {
  LoadShim(LUM_SHIM_PATH);
  Properties("debug.egl.profiler=1\n");
  const char* saved = DEFAULT_LIBRARY_NAME;
  // This global outlives the test, so the checks up to the restoring line are EXPECTs: an ASSERT
  // that failed here would return early and leave the changed name to later tests.
  DEFAULT_LIBRARY_NAME = "libother.so";
  EXPECT_EQ(Lookup(), "libtracekit_lum.so");
  dlclose(shim_);
  shim_ = nullptr;
  // With the shim closed the default path yields nothing, and the fallback beside this library
  // uses the changed name.
  EXPECT_EQ(Lookup(), ModuleDirectory() + "libother.so");
  DEFAULT_LIBRARY_NAME = saved;
}

struct LookupCase {
  const char* name;
  std::string properties;  // besides debug.egl.profiler=1
  bool dumpable;
  std::string path;  // "@" stands for this library's directory
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ProfilerLookupTest : public ProfilerTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ProfilerLookupTest, PathFromThePropertiesOrBesideThisLibrary) {
  const LookupCase& c = GetParam();
  Properties("debug.egl.profiler=1\n" + c.properties);
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, c.dumpable ? 1 : 0, 0, 0, 0), 0);
  std::string expected = c.path;
  if (expected.rfind("@", 0) == 0) expected.replace(0, 1, ModuleDirectory());
  std::string log;
  EXPECT_EQ(Lookup(&log), expected);
  // These cases load no shim, so the default path test fails, and it does so without logging.
  EXPECT_EQ(log, "");
}

const std::string kDebugPath = "debug.egl.profiler.lib64=/d.so\n";

// The persistent path is taken whatever the flags and beats the debug path. The debug path needs
// ro.debuggable=1 or a dumpable process: with 0 and false it is ignored and the result lies beside
// this library. From either property, the bare default name gains "egl/", while "./shim.so" stays
// as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilerLookupTest,
    ::testing::Values(
        LookupCase{"PersistentPath", "persist.sys.ovr.profiler.lib64=/data/local/tmp/libshim.so\n", true,
                   "/data/local/tmp/libshim.so"},
        LookupCase{"PersistentPathNotDebuggable", "persist.sys.ovr.profiler.lib64=/p.so\nro.debuggable=0\n", false,
                   "/p.so"},
        LookupCase{"PersistentBeatsDebug", "persist.sys.ovr.profiler.lib64=/p.so\nro.debuggable=1\n" + kDebugPath,
                   true, "/p.so"},
        LookupCase{"BareDefaultNameRewritten", "persist.sys.ovr.profiler.lib64=libtracekit_lum.so\n", true,
                   "egl/libtracekit_lum.so"},
        LookupCase{"DebugPathOnDebuggableSystem", "ro.debuggable=1\n" + kDebugPath, false, "/d.so"},
        LookupCase{"DebugPathInDumpableProcess", "ro.debuggable=0\n" + kDebugPath, true, "/d.so"},
        LookupCase{"DebugPathNeverReadOtherwise", "ro.debuggable=0\n" + kDebugPath, false, "@libtracekit_lum.so"},
        LookupCase{"DebugPathRewritten", "ro.debuggable=1\ndebug.egl.profiler.lib64=libtracekit_lum.so\n", true,
                   "egl/libtracekit_lum.so"},
        LookupCase{"RelativeTextNotResolved", "persist.sys.ovr.profiler.lib64=./shim.so\n", true, "./shim.so"},
        LookupCase{"NothingSetBesideThisLibrary", "", true, "@libtracekit_lum.so"}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy of this library at `directory` (in the scratch root), loaded by a
// probe process, answers for its own file's place.
class ProfilerCopyTest : public ProfilerTest {
 protected:
  std::string LookupInCopy(const std::string& directory) {
    std::ifstream in(LUM_TESTING_LIBRARY_PATH, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir_.WriteFile(directory + "/libLUMEGL_talven.so", bytes);
    // The single quotes make the shell pass the library's path to the probe as one argument.
    const std::string command =
        std::string(LUM_PROBE_COMMAND) + " '" + dir_.path() + "/" + directory + "/libLUMEGL_talven.so'";
    FILE* probe = popen(command.c_str(), "r");
    if (probe == nullptr) return "<popen failed>";
    std::string output;
    char chunk[256];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, probe)) > 0;) output.append(chunk, n);
    // pclose waits for the probe and returns its wait status. Any status but 0 replaces the
    // output, so text from a failed probe cannot pass for a path.
    const int status = pclose(probe);
    return status == 0 ? output : "<probe status " + std::to_string(status) + ">";
  }
};

TEST_F(ProfilerCopyTest, BesideTheLibrarysOwnFile) {
  Properties("debug.egl.profiler=1\n");
  EXPECT_EQ(LookupInCopy("vendor/lib64/egl"), dir_.path() + "/vendor/lib64/egl/libtracekit_lum.so");
}

TEST_F(ProfilerCopyTest, LongDirectoryIsCutTo91Characters) {
  Properties("debug.egl.profiler=1\n");
  // 120 characters exceed the 91 that fit before the terminator, so the cut falls inside the
  // directory and no part of the shim's name is left in the expected text.
  const std::string directory(120, 'd');
  const std::string full = dir_.path() + "/" + directory + "/";
  EXPECT_EQ(LookupInCopy(directory), full.substr(0, 91));
}

}  // namespace
