// Temporary files, memory streams and per-thread log files. The test flavour
// finds "/sdcard", "/data/..." and friends under the scratch directory.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "lum_os_utils.h"
#include "tests/os/fork_child.h"
#include "tests/support/scratch_dir.h"

namespace {

// The candidates in their order, as the test flavour spells them.
const std::string kCandidateDirs[] = {"sdcard", "storage/sdcard1", "data/local/tmp",
                                      std::string("data/data/") + program_invocation_short_name};

// "%x" of the counter value OR-ed with the process ID shifted by 12.
std::string TempName(uint32_t counter) {
  std::ostringstream name;
  name << std::hex << ((static_cast<uint32_t>(lum_test::KernelPid()) << 12) | counter) << ".tmp";
  return name.str();
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t Mode(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class TempFileTest : public ::testing::Test {
 protected:
  void MakeDir(const std::string& relative) { dir_.WriteFile(relative + "/.keep", ""); }
  lum_test::ScratchDir dir_;
};

// Each test case runs in a fresh process, so its first request gets 1.
TEST_F(TempFileTest, NamedByProcessIdAndCounterOwnerOnly) {
  MakeDir("sdcard");
  char name[64];
  FILE* first = LumOsUtils::GetTempFile(name, sizeof name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(name), "./sdcard/" + TempName(1));
  EXPECT_EQ(Mode(name), 0600u);
  // Read and write, starting empty.
  ASSERT_EQ(fputs("scratch", first), 1);
  rewind(first);
  char back[16] = {};
  EXPECT_EQ(fread(back, 1, sizeof back, first), 7u);
  fclose(first);

  FILE* second = LumOsUtils::GetTempFile(name, sizeof name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(name), "./sdcard/" + TempName(2));
  fclose(second);
}

TEST_F(TempFileTest, FirstPlaceThatTakesAFile) {
  struct Case {
    const char* name;
    int dirs;      // bit i: candidate directory i exists
    int expected;  // candidate used, -1 for none
  };
  const Case cases[] = {
      {"None", 0, -1}, {"All", 0xF, 0}, {"SecondOnly", 0x2, 1}, {"ThirdAndFourth", 0xC, 2}, {"FourthOnly", 0x8, 3},
  };
  uint32_t counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lum_test::ScratchDir dir;  // a fresh root for each case
    for (int i = 0; i < 4; ++i) {
      if (c.dirs & (1 << i)) dir.WriteFile(kCandidateDirs[i] + "/.keep", "");
    }
    char name[128];
    memset(name, '#', sizeof name);
    FILE* file = LumOsUtils::GetTempFile(name, sizeof name);
    ++counter;
    if (c.expected < 0) {
      EXPECT_EQ(file, nullptr);
      EXPECT_STREQ(name, "");
      continue;
    }
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_EQ(std::string(name), "./" + kCandidateDirs[c.expected] + "/" + TempName(counter));
  }
}

// A name that exists already (left by an earlier process with the same ID),
// as a file or a symbolic link, is never opened: the next counter value is
// tried in the same place, even when no later place could take the file, and
// what was there stays as it was.
TEST_F(TempFileTest, ExistingNamesArePassedOverInTheSamePlace) {
  MakeDir("sdcard");
  dir_.WriteFile("sdcard/" + TempName(1), "keep");
  dir_.WriteFile("victim", "victim");
  dir_.Symlink(dir_.path() + "/victim", "sdcard/" + TempName(2));
  dir_.Symlink(dir_.path() + "/nowhere", "sdcard/" + TempName(3));  // dangling
  char name[128];
  FILE* file = LumOsUtils::GetTempFile(name, sizeof name);
  ASSERT_NE(file, nullptr);
  fputs("new", file);
  fclose(file);
  EXPECT_EQ(std::string(name), "./sdcard/" + TempName(4));
  EXPECT_EQ(Mode(name), 0600u);
  EXPECT_EQ(Read("sdcard/" + TempName(1)), "keep");
  EXPECT_EQ(Read("victim"), "victim");
  EXPECT_EQ(access("nowhere", F_OK), -1) << "a dangling link was followed";

  // The next request goes on from the last value taken.
  file = LumOsUtils::GetTempFile(name, sizeof name);
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(std::string(name), "./sdcard/" + TempName(5));
}

// The tries in one place are bounded: a place full of taken names gives way
// to the next one, in the usual order, and a request with no place fails.
TEST_F(TempFileTest, PlaceFullOfTakenNamesGivesWay) {
  MakeDir("sdcard");
  for (uint32_t counter = 1; counter <= 256; ++counter) dir_.WriteFile("sdcard/" + TempName(counter), "");
  char name[128] = "untouched";
  EXPECT_EQ(LumOsUtils::GetTempFile(name, sizeof name), nullptr);
  EXPECT_STREQ(name, "");

  MakeDir(kCandidateDirs[2]);
  FILE* file = LumOsUtils::GetTempFile(name, sizeof name);
  ASSERT_NE(file, nullptr);
  fclose(file);
  const std::string place = "./" + kCandidateDirs[2] + "/";
  EXPECT_EQ(std::string(name).substr(0, place.size()), place) << name;
}

TEST_F(TempFileTest, NameBufferThatDoesNotFitGetsEmptyText) {
  MakeDir("sdcard");
  const std::string expected = "./sdcard/" + TempName(1);
  struct Case {
    const char* name;
    uint32_t size;
    std::string text;
  };
  const Case cases[] = {
      {"Five", 5, ""},
      {"OneShort", static_cast<uint32_t>(expected.size()), ""},
      {"ExactFit", static_cast<uint32_t>(expected.size() + 1), "@"},
      {"ZeroLeavesIt", 0, "untouched"},
  };
  uint32_t counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[128] = "untouched";
    FILE* file = LumOsUtils::GetTempFile(name, c.size);
    ++counter;
    ASSERT_NE(file, nullptr) << "the stream is returned whatever the buffer";
    fclose(file);
    EXPECT_EQ(std::string(name), c.text == "@" ? "./sdcard/" + TempName(counter) : c.text);
  }
  FILE* file = LumOsUtils::GetTempFile(nullptr, 100);
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(access(("sdcard/" + TempName(counter + 1)).c_str(), F_OK), 0);
}

TEST(MemoryFile, WritesIntoAGrowingBuffer) {
  char* buffer = nullptr;
  size_t size = 0;
  EXPECT_EQ(LumOsUtils::GetMemoryFile(nullptr, &size), nullptr);
  EXPECT_EQ(LumOsUtils::GetMemoryFile(&buffer, nullptr), nullptr);
  FILE* stream = LumOsUtils::GetMemoryFile(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  const std::string text(10000, 'm');
  fputs(text.c_str(), stream);
  fflush(stream);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(std::string(buffer, size), text);
  fclose(stream);
  free(buffer);
}

class LogFileTest : public ::testing::Test {
 protected:
  static std::string LogName(const char* prefix, pid_t tid) {
    return "data/misc/gpu/" + std::string(prefix) + "_" + std::to_string(lum_test::KernelPid()) + "_" +
           std::to_string(tid) + ".log";
  }
  lum_test::ScratchDir dir_;
};

TEST_F(LogFileTest, AppendsToThisThreadsOwnFile) {
  dir_.WriteFile("data/misc/gpu/.keep", "");
  const mode_t savedMask = umask(022);
  LumOsUtils::LogToFileThreaded("trace", "one", 1);
  umask(savedMask);
  LumOsUtils::LogToFileThreaded("trace", "two", 2);  // only exactly 1 adds a newline
  LumOsUtils::LogToFileThreaded("trace", "three", 0);
  const std::string mine = LogName("trace", lum_test::KernelTid());
  EXPECT_EQ(Read(mine), "one\ntwothree");
  // Created as an append-mode stream creates it: 0666 less the umask (022).
  EXPECT_EQ(Mode(mine), 0644u);

  pid_t otherTid = 0;
  std::thread other([&] {
    otherTid = lum_test::KernelTid();
    LumOsUtils::LogToFileThreaded("trace", "other", 1);
  });
  other.join();
  EXPECT_EQ(Read(LogName("trace", otherTid)), "other\n");
  EXPECT_EQ(Read(mine), "one\ntwothree");
}

TEST_F(LogFileTest, WritesNothingWithoutAPlaceOrAPrefix) {
  LumOsUtils::LogToFileThreaded("trace", "lost", 1);  // no directory
  EXPECT_EQ(access("data/misc/gpu", F_OK), -1);
  dir_.WriteFile("data/misc/gpu/.keep", "");
  LumOsUtils::LogToFileThreaded(nullptr, "lost", 1);
  EXPECT_EQ(access(LogName("(null)", lum_test::KernelTid()).c_str(), F_OK), -1);
  EXPECT_EQ(access(LogName("", lum_test::KernelTid()).c_str(), F_OK), -1);
}

// The final component is never followed: a link planted at the name keeps
// its target untouched.
TEST_F(LogFileTest, SymbolicLinkAtTheNameIsNotFollowed) {
  dir_.WriteFile("victim", "victim");
  const std::string name = LogName("trace", lum_test::KernelTid());
  dir_.Symlink(dir_.path() + "/victim", name);
  LumOsUtils::LogToFileThreaded("trace", "text", 1);
  EXPECT_EQ(Read("victim"), "victim");
}

TEST(LogToFile, WritesAndFlushes) {
  EXPECT_EQ(LumOsUtils::LogToFile(nullptr, "nothing", 1), 0);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(LumOsUtils::LogToFile(stream, "a", 1), 0);
  EXPECT_EQ(std::string(buffer, size), "a\n") << "not flushed";
  EXPECT_EQ(LumOsUtils::LogToFile(stream, "b", 2), 0);
  EXPECT_EQ(LumOsUtils::LogToFile(stream, "c", 0), 0);
  EXPECT_EQ(std::string(buffer, size), "a\nbc");
  fclose(stream);
  free(buffer);
}

// A write that the stream loses is a failure whatever the buffering: on an
// unbuffered stream (standard error) it is lost inside the write itself and
// the flush finds nothing left to fail on.
TEST(LogToFile, LostWriteIsAFailure) {
  struct Case {
    const char* name;
    int buffering;
    const char* text;
    int newline;
  };
  const Case cases[] = {
      {"Unbuffered", _IONBF, "lost", 0},
      {"UnbufferedNewlineOnly", _IONBF, "", 1},
      {"LineBuffered", _IOLBF, "lost", 1},
      {"FullyBuffered", _IOFBF, "lost", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(setvbuf(full, nullptr, c.buffering, 0), 0);
    EXPECT_EQ(LumOsUtils::LogToFile(full, c.text, c.newline), EOF);
    fclose(full);
  }
}

}  // namespace
