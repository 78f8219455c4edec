// Files at predictable names in directories other users can write to: the
// binary log and the per-thread log refuse whatever was planted at the name
// (a FIFO, a file of another owner, a hard link, a symbolic link), leave it
// as it was, and never block on it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "lum_bin_log.h"
#include "lum_os_utils.h"
#include "tests/os/fork_child.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/open_descriptors.h"

namespace {

// Each case pairs a log target with an obstacle. The fixture works out the path the library will
// open, the test plants something there, and Use() then drives the library to that path under a
// five-second alarm. What counts is the state afterwards: the victim's contents, the number of
// open descriptors, what a FIFO's reader received and what still stands at the name. Paths are
// relative, so the scratch directory has to be the working directory while a case runs.
enum class Target { kBinaryLog, kThreadLog };
enum class Plant { kFifo, kFifoWithReader, kOtherOwner, kHardLink, kSymbolicLink };

// The name becomes the suffix of the generated test's name, so it has to be unique in the list and
// made of letters, digits or underscores.
struct Case {
  const char* name;
  Target target;
  Plant plant;
};

// gtest finds this overload by the argument's type; without it a failing case would be shown as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr uid_t kOtherUser = 65534;  // nobody
const char kPlanted[] = "planted";

// A file that cannot be opened reads as an empty string, so Kept reports a missing file as a
// mismatch of 0 bytes.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file still holds what was planted; a changed binary file is not spelled out.
::testing::AssertionResult Kept(const std::string& path) {
  const std::string now = Read(path);
  if (now == kPlanted) return ::testing::AssertionSuccess();
  std::string start = now.substr(0, 24);
  for (char& c : start) {
    // Where char is signed, bytes from 0x80 up are negative and caught by the first test; where it
    // is unsigned, the second catches them.
    if (c < 0x20 || c > 0x7E) c = '.';
  }
  return ::testing::AssertionFailure() << path << " was written to: " << now.size() << " bytes, starting \"" << start
                                       << "\"";
}

using lum_test::OpenDescriptors;

// An open that blocks would hang the suite: end the process with a message.
void OnAlarm(int) {
  static const char kMessage[] = "the open blocked on what was planted at the name\n";
  // Only async-signal-safe calls are allowed in a handler, hence write and _exit instead of stdio
  // and exit. The - 1 drops the terminating zero.
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(3);
}

class ScopedAlarm {
 public:
  explicit ScopedAlarm(unsigned seconds) {
    struct sigaction action = {};
    action.sa_handler = OnAlarm;
    // The handler goes in before the alarm is started, because the default action of SIGALRM ends
    // the process without the message.
    sigaction(SIGALRM, &action, &previous_);
    alarm(seconds);
  }
  ~ScopedAlarm() {
    // Cancel first, then restore: an alarm firing after the old disposition is back would no
    // longer reach OnAlarm.
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  // A copy's destructor would cancel the alarm and restore the handler while the original is still
  // in scope.
  ScopedAlarm(const ScopedAlarm&) = delete;
  ScopedAlarm& operator=(const ScopedAlarm&) = delete;

 private:
  struct sigaction previous_ = {};
};

class SharedFileTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Written for the sake of its directory: mkfifo, link and the library's own open need
    // data/misc/gpu to exist.
    dir_.WriteFile("data/misc/gpu/.keep", "");
    settings_.binLogChunkSize = 0;
    instance_.settings = &settings_;
    device_.instance = &instance_;
    context_.device = &device_;
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }

  // The name the library gives the file in this process and thread.
  std::string Name() const {
    char name[128];
    if (GetParam().target == Target::kBinaryLog) {
      // The last part is the low 32 bits of the context's address in hex, so 0x7ffc12345678 gives
      // 12345678. The name holds only for this fixture object and this process.
      snprintf(name, sizeof name, "data/misc/gpu/lum_bin_log_%u_%x.bin", static_cast<unsigned>(lum_test::KernelPid()),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(&context_)));
    } else {
      // The thread ID is part of the name, so Name() and Use() have to run on the same thread.
      snprintf(name, sizeof name, "data/misc/gpu/trace_%d_%d.log", lum_test::KernelPid(), lum_test::KernelTid());
    }
    return name;
  }

  // Writes to the target as the library's callers do; true when the library
  // took the file.
  bool Use() {
    if (GetParam().target == Target::kThreadLog) {
      LumOsUtils::LogToFileThreaded("trace", "driver text", 1);
      return false;  // nothing to tell; the file's contents show it
    }
    // Set before Create so that the check below can tell a flag that was cleared from one that was
    // never set.
    context_.logFlags = LumContextLogFlagBinLog;
    LumBinLog* log = LumBinLog::Create(&context_);
    if (log == nullptr) {
      EXPECT_EQ(context_.logFlags, 0) << "the flag of a log that does not exist";
      return false;
    }
    // Reached only when the planted file was taken; the log is still destroyed, and the true
    // result fails the test.
    log->Destroy(&context_);
    return true;
  }

  lum_test::ScratchDir dir_;
  int reader_ = -1;
  LumDriverSettings settings_{};
  LumInstance instance_{};
  LumDevice device_{};
  LumContext context_{};
};

TEST_P(SharedFileTest, PlantedFileIsRefusedAndKept) {
  const Plant plant = GetParam().plant;
  const std::string name = Name();
  // Written for every plant so that the later check on it holds in all cases, though only the two
  // kinds of link lead to it.
  dir_.WriteFile("victim", kPlanted);
  switch (plant) {
    case Plant::kFifo:
    case Plant::kFifoWithReader:
      ASSERT_EQ(mkfifo(name.c_str(), 0666), 0) << strerror(errno);
      if (plant == Plant::kFifoWithReader) {
        // O_NONBLOCK lets the read end open with no writer present. With a reader in place an open
        // for writing succeeds at once, so a refusal cannot come from the open failing for want of
        // a reader.
        reader_ = open(name.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader_, 0) << strerror(errno);
      }
      break;
    case Plant::kOtherOwner:
      if (geteuid() != 0) GTEST_SKIP() << "planting a file of another owner needs root (chown)";
      dir_.WriteFile(name, kPlanted);
      ASSERT_EQ(chown(name.c_str(), kOtherUser, kOtherUser), 0) << strerror(errno);
      // Opened to everyone, so that permission bits are not what turns the library away. chmod
      // sets the exact mode whatever the umask is.
      ASSERT_EQ(chmod(name.c_str(), 0666), 0);
      break;
    case Plant::kHardLink:
      ASSERT_EQ(link("victim", name.c_str()), 0) << strerror(errno);
      break;
    case Plant::kSymbolicLink:
      // The link's target is absolute because a relative one would be resolved from data/misc/gpu,
      // where there is no victim.
      dir_.Symlink(dir_.path() + "/victim", name);
      break;
  }

  // Counted after the FIFO's reader was opened, so that descriptor is part of the baseline and
  // does not look like a leak.
  const int descriptors = OpenDescriptors();
  bool used;
  {
    // The inner block ends the alarm before the checks, so that only the library's call is timed.
    ScopedAlarm bound(5);
    used = Use();
  }
  EXPECT_FALSE(used) << "Create took the planted file";
  EXPECT_EQ(OpenDescriptors(), descriptors);

  EXPECT_TRUE(Kept("victim"));
  if (plant == Plant::kOtherOwner) EXPECT_TRUE(Kept(name));
  if (reader_ >= 0) {
    char got[64];
    // The reader does not block: 0 means no writer and no data, -1 means that a writer is still
    // open or the read failed. Only a positive count shows that log text got through.
    const ssize_t n = read(reader_, got, sizeof got);
    EXPECT_LE(n, 0) << "the FIFO's reader got " << std::string(got, n > 0 ? static_cast<size_t>(n) : 0);
  }
  struct stat info;
  // lstat looks at the name itself; stat would follow a symbolic link and report on the victim.
  ASSERT_EQ(lstat(name.c_str(), &info), 0) << "what was planted is gone";
  if (plant == Plant::kFifo || plant == Plant::kFifoWithReader) EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, SharedFileTest,
    ::testing::Values(Case{"BinaryLogFifo", Target::kBinaryLog, Plant::kFifo},
                      Case{"BinaryLogFifoWithReader", Target::kBinaryLog, Plant::kFifoWithReader},
                      Case{"BinaryLogOtherOwner", Target::kBinaryLog, Plant::kOtherOwner},
                      Case{"BinaryLogHardLink", Target::kBinaryLog, Plant::kHardLink},
                      Case{"BinaryLogSymbolicLink", Target::kBinaryLog, Plant::kSymbolicLink},
                      Case{"ThreadLogFifo", Target::kThreadLog, Plant::kFifo},
                      Case{"ThreadLogFifoWithReader", Target::kThreadLog, Plant::kFifoWithReader},
                      Case{"ThreadLogOtherOwner", Target::kThreadLog, Plant::kOtherOwner},
                      Case{"ThreadLogHardLink", Target::kThreadLog, Plant::kHardLink},
                      Case{"ThreadLogSymbolicLink", Target::kThreadLog, Plant::kSymbolicLink}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
