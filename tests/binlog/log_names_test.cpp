// One log per context, never overwritten within its process: the first log
// of a context field is lum_bin_log_<pid>_<context>.bin, each later one of
// the same field in the same process lum_bin_log_<pid>_<context>.<n>.bin
// with n = 2, 3, ... (README, "The binary log"). A file left at a name by an
// earlier process with the same ID is replaced; a forked child is another
// process and starts at the plain name with its own ID.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

std::string Name(unsigned pid, const void* context, unsigned n) {
  char name[96];
  const unsigned field = static_cast<unsigned>(reinterpret_cast<uintptr_t>(context));
  if (n == 1) {
    snprintf(name, sizeof name, "data/misc/gpu/lum_bin_log_%u_%x.bin", pid, field);
  } else {
    snprintf(name, sizeof name, "data/misc/gpu/lum_bin_log_%u_%x.%u.bin", pid, field, n);
  }
  return name;
}

// Log n of the context: the preamble and one Flush with reason n.
std::vector<uint8_t> LogWithFlush(unsigned n) {
  BinLogBytes bytes(0x40);
  bytes.Preamble();
  bytes.Begin("Flush").U32(n).End();
  return bytes.bytes();
}

TEST_F(BinLogTest, ContextsInTurnAtOneAddressKeepTheirLogs) {
  const unsigned pid = static_cast<unsigned>(getpid());
  // Left by an earlier process with this ID: replaced, not kept.
  scratch_.WriteFile(Name(pid, &context_, 1), std::string(100, 'x'));
  scratch_.WriteFile(Name(pid, &context_, 2), std::string(100, 'y'));
  for (unsigned n = 1; n <= 3; ++n) {
    LumBinLog* log = Open();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(PathOf(log), scratch_.path() + "/" + Name(pid, &context_, n));
    log->Flush(n);
    log->Destroy(&context_);
  }
  for (unsigned n = 1; n <= 3; ++n) {
    SCOPED_TRACE(Name(pid, &context_, n));
    EXPECT_TRUE(SameBytes(ReadFileBytes(Name(pid, &context_, n)), LogWithFlush(n)));
  }
  // Another context field starts at its plain name.
  LumContext other = context_;
  LumBinLog* log = LumBinLog::Create(&other);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(PathOf(log), scratch_.path() + "/" + Name(pid, &other, 1));
  log->Destroy(&other);
}

TEST_F(BinLogTest, AForkedChildNamesItsLogsByItsOwnId) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->Destroy(&context_);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LumBinLog* own = Open();
    if (own == nullptr) _exit(2);
    own->Flush(1);
    own->Destroy(&context_);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(SameBytes(ReadFileBytes(Name(static_cast<unsigned>(child), &context_, 1)), LogWithFlush(1)));
  EXPECT_FALSE(std::filesystem::exists(Name(static_cast<unsigned>(child), &context_, 2)));
}

}  // namespace
}  // namespace lum_test
