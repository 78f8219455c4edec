// Affinity, threads, fork handlers, ending the process, time, compression
// and the pre-rotation switch.
#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "lum_debug.h"
#include "lum_os_utils.h"
#include "tests/os/fork_child.h"
#include "tests/support/debug_file.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::InChild;

// ---- CPU sets and affinity

TEST(FillCpuSetStruct, SetsOnlyTheMaskBitsAndClearsAll128Bytes) {
  struct Case {
    uint32_t mask;
    // Bit n of the mask lands in byte n / 8 at bit n % 8. For 0x00012300 that means CPUs 8, 9, 13
    // and 16, so the second byte is 0x23 and the third 0x01.
    uint8_t bytes[4];  // the set's first four bytes; the other 124 are zero
  };
  const Case cases[] = {
      {0x5, {0x05, 0, 0, 0}},
      {0, {0, 0, 0, 0}},
      {0x80000001u, {0x01, 0, 0, 0x80}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x00012300u, {0x00, 0x23, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
    cpu_set_t set;
    // Filled with a non-zero pattern first, so a byte that the call leaves unwritten shows up in
    // the comparison below.
    memset(&set, 0xA5, sizeof set);
    FillCpuSetStruct(&set, c.mask);
    uint8_t expected[128] = {};
    memcpy(expected, c.bytes, sizeof c.bytes);
    EXPECT_EQ(memcmp(&set, expected, sizeof expected), 0);
  }
}

// The CPUs below 32 that this thread may run on, as a mask.
uint32_t AllowedMask(pid_t tid = 0) {
  cpu_set_t set;
  // A `tid` of 0 asks about the calling thread. A failed query gives 0, the same as having no
  // allowed CPU below 32, so callers assert a non-zero mask before they rely on it.
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return 0;
  uint32_t mask = 0;
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= uint32_t{1} << cpu;
  }
  return mask;
}

// Two's complement negation keeps the lowest set bit and flips all bits above it, so the AND
// leaves that bit alone: 0xC & 0xFFFFFFF4 is 0x4. A mask of 0 gives 0.
uint32_t LowestBit(uint32_t mask) { return mask & (~mask + 1); }

TEST(Affinity, EmptyMaskIsRefused) {
  EXPECT_EQ(LumOsUtils::SetThreadAffinity(0), -1);
  EXPECT_EQ(LumOsUtils::SetProcessAffinity(0), -1);
}

TEST(Affinity, ThreadAffinityPinsTheCallingThread) {
  const uint32_t allowed = AllowedMask();
  ASSERT_NE(allowed, 0u);
  // The pinning is done on a short-lived thread, so the test's own thread keeps its full mask for
  // the check after the join and for later tests.
  std::thread thread([allowed] {
    EXPECT_EQ(LumOsUtils::SetThreadAffinity(LowestBit(allowed)), 0);
    EXPECT_EQ(AllowedMask(), LowestBit(allowed));
  });
  thread.join();
  EXPECT_EQ(AllowedMask(), allowed) << "another thread's affinity changed";
}

// Whichever thread calls, the main thread (ID = process ID) is pinned.
TEST(Affinity, ProcessAffinityPinsTheMainThread) {
  const uint32_t allowed = AllowedMask();
  ASSERT_NE(allowed, 0u);
  // Run in a child because pinning the main thread would outlast this test. The thread that forks
  // becomes the child's main thread, so AllowedMask() after the join reads the main thread's mask.
  // Exit status 1 means the call failed, 2 that the main thread was not pinned, 3 that the calling
  // thread's mask changed.
  EXPECT_EQ(InChild([allowed]() -> int {
              int result = -2;
              uint32_t callerMask = 0;
              std::thread caller([&] {
                result = LumOsUtils::SetProcessAffinity(LowestBit(allowed));
                callerMask = AllowedMask();
              });
              caller.join();
              if (result != 0) return 1;
              if (AllowedMask() != LowestBit(allowed)) return 2;
              return callerMask == allowed ? 0 : 3;
            }),
            0);
}

// ---- threads and fork handlers

void* RecordArgument(void* argument) {
  // `argument` has to be the address of a live std::atomic<int>. The 7 proves both that the
  // routine ran and that the pointer arrived intact.
  static_cast<std::atomic<int>*>(argument)->store(7);
  return nullptr;
}

TEST(Threads, CreateStoresAHandleThatJoinAccepts) {
  std::atomic<int> seen{0};
  long handle = 0;
  ASSERT_EQ(LumOsUtils::ThreadCreate(RecordArgument, &seen, &handle), 0);
  // The join also keeps `seen` alive long enough: the thread writes to this stack variable, so the
  // test may not return before the thread has ended.
  EXPECT_EQ(LumOsUtils::ThreadJoin(handle), 0);
  EXPECT_EQ(seen.load(), 7) << "joined before the start routine returned";
}

// Globals, because the handlers below are lambdas without captures and can reach only static
// storage.
std::atomic<int> g_prepared{0}, g_inParent{0}, g_inChild{0};

TEST(AtFork, HandlersRunAroundAFork) {
  ASSERT_EQ(LumOsUtils::AtFork([] { ++g_prepared; }, [] { ++g_inParent; }, [] { ++g_inChild; }), 0);
  // Registered before the fork below, so the fork also shows that a set of null handlers does no
  // harm.
  ASSERT_EQ(LumOsUtils::AtFork(nullptr, nullptr, nullptr), 0);
  // The child counts in its own copy of the globals: it sees its handler's increment but not the
  // parent's. For the same reason `g_inChild` is still 0 in the parent afterwards.
  EXPECT_EQ(InChild([] { return g_inChild.load() == 1 && g_inParent.load() == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(g_prepared.load(), 1);
  EXPECT_EQ(g_inParent.load(), 1);
  EXPECT_EQ(g_inChild.load(), 0);
}

// ---- ending the process

struct ExitCase {
  const char* name;
  int status;
  const char* function;
  uint32_t groupMask;
  // The signal expected to end the child: SIGTERM for status 0, SIGKILL for the others. InChild
  // reports it as 128 plus its number.
  int signal;
  bool printed;
};

// googletest finds this overload by the argument's type and shows the case name instead of the
// struct's raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the debug fixture.
class ProcessExitTest : public lum_test::DebugFileTest, public ::testing::WithParamInterface<ExitCase> {};

// The child prints to an unbuffered file: SIGKILL leaves no chance to flush.
TEST_P(ProcessExitTest, SignalAndMessage) {
  const ExitCase& c = GetParam();
  UseFile();
  // setvbuf has to come before any other operation on the stream, so it directly follows the
  // opening of the file.
  setvbuf(file_, nullptr, _IONBF, 0);
  g_lumDbgInfo.groupMask = c.groupMask;
  const int result = InChild([&c] {
    LumOsUtils::ProcessExit(c.status, 120, c.function);
    // Below 128, so a ProcessExit that returns cannot be mistaken for a death by signal (143 for
    // SIGTERM, 137 for SIGKILL).
    return 100;  // returned
  });
  EXPECT_EQ(result, 128 + c.signal);
  const std::string expected = c.printed ? std::string("Exiting the process ") + program_invocation_short_name +
                                               " from function init and line 120 with status " +
                                               std::to_string(c.status) + "\n"
                                         : "";
  EXPECT_EQ(FileText(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessExitTest,
    ::testing::Values(ExitCase{"StatusZeroTermsSilently", 0, "init", LumDebugGroupOs, SIGTERM, false},
                      ExitCase{"StatusThreeKillsWithALine", 3, "init", LumDebugGroupOs, SIGKILL, true},
                      ExitCase{"NegativeStatus", -1, "init", ~uint32_t{0}, SIGKILL, true},
                      ExitCase{"NoFunctionNoLine", 3, nullptr, LumDebugGroupOs, SIGKILL, false},
                      ExitCase{"GroupOffNoLine", 3, "init", ~uint32_t{LumDebugGroupOs}, SIGKILL, false}),
    [](const auto& info) { return std::string(info.param.name); });

// volatile sig_atomic_t is the type that a signal handler may portably write and the interrupted
// code then read.
volatile sig_atomic_t g_terminated = 0;

TEST(ProcessExit, ReturnsWhenAHandlerTakesSigterm) {
  EXPECT_EQ(InChild([] {
              // Installed inside the child, so the test process keeps its own SIGTERM disposition.
              // Status 0 is used because it takes the SIGTERM route; SIGKILL cannot be handled.
              signal(SIGTERM, [](int) { g_terminated = 1; });
              LumOsUtils::ProcessExit(0, 1, "f");
              return g_terminated == 1 ? 0 : 1;
            }),
            0);
}

// ---- time

TEST(Time, TimestampCountsMillisecondsInTicks) {
  const long hz = sysconf(_SC_CLK_TCK);
  ASSERT_GT(hz, 0);
  struct tms unused;
  // times() counts clock ticks. At 100 ticks a second, 12345 ticks become 123450 ms. Reading it
  // before and after brackets the stamp without assuming how long the call takes.
  const int64_t before = static_cast<int64_t>(times(&unused)) * 1000 / hz;
  const int64_t stamp = LumOsUtils::Timestamp();
  const int64_t after = static_cast<int64_t>(times(&unused)) * 1000 / hz;
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Checked only when a tick is a whole number of milliseconds: at 100 ticks a second the stamp
  // has to be a multiple of 10.
  if (1000 % hz == 0) EXPECT_EQ(stamp % (1000 / hz), 0) << "not a whole number of ticks";
}

TEST(Time, CurrentTimeIsTheWallClock) {
  unsigned long seconds = 0;
  // Starts out of range, so a call that never stores the microseconds fails the last check.
  unsigned int micros = ~0u;
  // Not time(): it reads the kernel's coarse clock, which can lag the wall
  // clock by a tick and so stand a second behind just after a second turns.
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  LumOsUtils::CurrentTime(&seconds, &micros);
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(seconds, static_cast<unsigned long>(before.tv_sec));
  EXPECT_LE(seconds, static_cast<unsigned long>(after.tv_sec));
  EXPECT_LT(micros, 1000000u);
}

TEST(Time, UsleepPassesThePlatformResult) { EXPECT_EQ(LumOsUtils::Usleep(1000), 0); }

// ---- compression

std::string Sample() {
  std::string text;
  // Each piece is 16 characters, 3200 in all, and repeats every seven pieces, so the text packs to
  // far less than its size.
  for (int i = 0; i < 200; ++i) text += "binning pass " + std::to_string(i % 7) + "; ";
  return text;
}

TEST(Compression, RoundTripKeepsZlibsLengths) {
  const std::string original = Sample();
  std::vector<char> packed(compressBound(original.size()));
  // The length works both ways: the buffer's capacity on the way in, the bytes used on the way
  // out.
  unsigned int packedLength = static_cast<unsigned int>(packed.size());
  LumOsUtils::Compress(packed.data(), &packedLength, original.data(), static_cast<unsigned int>(original.size()));

  // zlib's own answer for the same input, default level.
  std::vector<Bytef> reference(compressBound(original.size()));
  uLongf referenceLength = reference.size();
  ASSERT_EQ(compress(reference.data(), &referenceLength, reinterpret_cast<const Bytef*>(original.data()),
                     original.size()),
            Z_OK);
  ASSERT_EQ(packedLength, referenceLength);
  EXPECT_EQ(memcmp(packed.data(), reference.data(), packedLength), 0);

  // The 16 spare bytes make the capacity differ from the right answer, so a length left as it was
  // passed in fails.
  std::vector<char> restored(original.size() + 16);
  unsigned int restoredLength = static_cast<unsigned int>(restored.size());
  LumOsUtils::Uncompress(restored.data(), &restoredLength, packed.data(), packedLength);
  ASSERT_EQ(restoredLength, original.size());
  EXPECT_EQ(std::string(restored.data(), restoredLength), original);
}

// zlib leaves a partial length behind on these failures; the caller gets 0.
TEST(Compression, FailuresReportLengthZero) {
  const std::string original = Sample();
  std::vector<char> packed(compressBound(original.size()));
  unsigned int packedLength = static_cast<unsigned int>(packed.size());
  LumOsUtils::Compress(packed.data(), &packedLength, original.data(), static_cast<unsigned int>(original.size()));
  // The cases below rely on this: a 32-byte destination has to be too small, and the middle of the
  // data has to lie clear of zlib's 2-byte header and 4-byte checksum.
  ASSERT_GT(packedLength, 40u);

  // What zlib itself leaves for a destination too small: not 0.
  std::vector<Bytef> small(32);
  uLongf zlibLength = small.size();
  ASSERT_EQ(compress(small.data(), &zlibLength, reinterpret_cast<const Bytef*>(original.data()), original.size()),
            Z_BUF_ERROR);
  ASSERT_NE(zlibLength, 0u) << "zlib no longer leaves a partial length; the case shows nothing";

  struct Case {
    const char* name;
    bool compress;
    std::string source;
    unsigned int capacity;
  };
  std::string damaged(packed.data(), packedLength);
  // XOR with a non-zero value is certain to change the byte, whatever the packed data holds there.
  damaged[packedLength / 2] ^= 0x55;
  damaged[packedLength / 2 + 1] ^= 0x55;
  const Case cases[] = {
      {"CompressTooSmall", true, original, 32},
      {"UncompressTooSmall", false, std::string(packed.data(), packedLength), 100},
      {"UncompressDamaged", false, damaged, static_cast<unsigned int>(original.size() + 16)},
      {"UncompressTruncated", false, std::string(packed.data(), packedLength / 2),
       static_cast<unsigned int>(original.size() + 16)},
      {"UncompressNotZlib", false, "plain text, no header", 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> destination(c.capacity);
    // Starts at the capacity, which is non-zero in each case, so the 0 expected below has to be
    // stored by the call.
    unsigned int length = c.capacity;
    if (c.compress) {
      LumOsUtils::Compress(destination.data(), &length, c.source.data(), static_cast<unsigned int>(c.source.size()));
    } else {
      LumOsUtils::Uncompress(destination.data(), &length, c.source.data(),
                             static_cast<unsigned int>(c.source.size()));
    }
    EXPECT_EQ(length, 0u);
  }
}

// ---- pre-rotation

struct PreRotationCase {
  const char* name;
  const char* value;  // null: the property is unset
  // The expected return value: 1 when pre-rotation stays on, 0 when the property turns it off.
  int enabled;
};

void PrintTo(const PreRotationCase& c, std::ostream* os) { *os << c.name; }

class PreRotationTest : public ::testing::TestWithParam<PreRotationCase> {
 protected:
  // googletest builds a new fixture for each parameter, so a property file written for one value
  // is not left in place for the next.
  lum_test::ScratchDir dir_;
};

TEST_P(PreRotationTest, DisabledOnlyByTheNumberOne) {
  const PreRotationCase& c = GetParam();
  if (c.value != nullptr) dir_.WriteFile("data/local.prop", std::string("debug.prerotation.disable=") + c.value + "\n");
  EXPECT_EQ(LumOsUtils::PreRotationEnabled(), c.enabled);
}

// Leading digits decide: "1abc" and "01" both read as 1 and disable it, while "yes", "2" and "-1"
// leave it on. The huge number also ends in 1, but its value is not 1, so it has to leave
// pre-rotation on.
INSTANTIATE_TEST_SUITE_P(Values, PreRotationTest,
                         ::testing::Values(PreRotationCase{"Unset", nullptr, 1}, PreRotationCase{"Zero", "0", 1},
                                           PreRotationCase{"One", "1", 0}, PreRotationCase{"Two", "2", 1},
                                           PreRotationCase{"Yes", "yes", 1},
                                           PreRotationCase{"LeadingOne", "1abc", 0},
                                           PreRotationCase{"LeadingZeroOne", "01", 0},
                                           PreRotationCase{"MinusOne", "-1", 1},
                                           // Beyond any integer: atoi's overflow is undefined.
                                           PreRotationCase{"HugeNumber", "100000000000000000001", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
