#include "lum_mutex.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/fault_injection.h"

namespace {

using lum_platform::Fault;

// True when a second thread can take the OS mutex right now, i.e. the
// calling thread does not hold it.
bool OtherThreadCanLock(pthread_mutex_t* mutex) {
  bool locked = false;
  std::thread other([&] {
    if (pthread_mutex_trylock(mutex) == 0) {
      locked = true;
      pthread_mutex_unlock(mutex);
    }
  });
  other.join();
  return locked;
}

struct MutexDeleter {
  void operator()(LumMutex* mutex) const { mutex->Destroy(); }
};
using MutexPtr = std::unique_ptr<LumMutex, MutexDeleter>;

MutexPtr MakeMutex(int mode, LumMutexLevel level = LumMutexLevelEntry) {
  return MutexPtr(LumMutex::Create(level, mode));
}

struct LockCase {
  const char* name;
  int mode;
  int users;  // IncContentionCount calls before locking
  bool takesOsMutex;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// Code compiled against lum_mutex.h inlines Lock and Unlock; a caller that
// takes their address (dlsym, an older header) runs the library's exports.
// Both paths must behave alike. The volatile member pointers keep the
// optimiser from inlining the exported path.
void (LumMutex::*volatile g_exportedLock)() = &LumMutex::Lock;
void (LumMutex::*volatile g_exportedUnlock)() = &LumMutex::Unlock;

struct LockPath {
  const char* name;
  void (*lock)(LumMutex*);
  void (*unlock)(LumMutex*);
};

const LockPath kLockPaths[] = {
    {"inline", [](LumMutex* m) { m->Lock(); }, [](LumMutex* m) { m->Unlock(); }},
    {"exported", [](LumMutex* m) { (m->*g_exportedLock)(); },
     [](LumMutex* m) { (m->*g_exportedUnlock)(); }},
};

class LockPairTest : public ::testing::TestWithParam<LockCase> {};

// One Lock/Unlock pair: whether it reaches the OS mutex, and lockDepth.
TEST_P(LockPairTest, TakesOsMutexOnlyWhenNotGatedOrContended) {
  const LockCase& c = GetParam();
  for (const LockPath& path : kLockPaths) {
    SCOPED_TRACE(path.name);
    MutexPtr mutex = MakeMutex(c.mode);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->mutexFlags, LumMutexFlagOsMutexReady | (c.mode & LumMutexFlagGated));
    for (int i = 0; i < c.users; ++i) mutex->IncContentionCount();
    EXPECT_EQ(mutex->contentionCount, static_cast<uint32_t>(c.users));

    path.lock(mutex.get());
    EXPECT_EQ(mutex->lockDepth, c.takesOsMutex ? 1u : 0u);
    EXPECT_EQ(OtherThreadCanLock(&mutex->osMutex), !c.takesOsMutex);
    path.unlock(mutex.get());
    EXPECT_EQ(mutex->lockDepth, 0u);
    EXPECT_TRUE(OtherThreadCanLock(&mutex->osMutex));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LockPairTest,
                         ::testing::Values(LockCase{"gated_no_users", 3, 0, false},
                                           LockCase{"gated_one_user", 1, 1, false},
                                           LockCase{"gated_two_users", 3, 2, true},
                                           LockCase{"gated_three_users", 1, 3, true},
                                           LockCase{"plain", 0, 0, true},
                                           LockCase{"plain_mode2_users_ignored", 2, 1, true},
                                           LockCase{"high_bits_ignored_gated", -1, 0, false}),
                         [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST(LumMutexTest, RecursiveLockCountsDepthAndSurplusUnlockDoesNothing) {
  MutexPtr mutex = MakeMutex(0);
  ASSERT_NE(mutex, nullptr);

  mutex->Unlock();  // never locked
  EXPECT_EQ(mutex->lockDepth, 0u);

  mutex->Lock();
  mutex->Lock();
  EXPECT_EQ(mutex->lockDepth, 2u);
  mutex->Unlock();
  EXPECT_EQ(mutex->lockDepth, 1u);
  EXPECT_FALSE(OtherThreadCanLock(&mutex->osMutex));
  mutex->Unlock();
  EXPECT_EQ(mutex->lockDepth, 0u);
  EXPECT_TRUE(OtherThreadCanLock(&mutex->osMutex));

  mutex->Unlock();  // one more than taken
  EXPECT_EQ(mutex->lockDepth, 0u);
  EXPECT_TRUE(OtherThreadCanLock(&mutex->osMutex));
}

// The count crossing the threshold between Lock and Unlock keeps the pair
// balanced: a Lock that took the mutex is released, a skipped one is not.
TEST(LumMutexTest, PairStaysBalancedWhenCountCrossesThreshold) {
  MutexPtr taken = MakeMutex(3);
  ASSERT_NE(taken, nullptr);
  taken->IncContentionCount();
  taken->IncContentionCount();
  taken->Lock();
  taken->DecContentionCount();
  taken->DecContentionCount();
  EXPECT_EQ(taken->contentionCount, 0u);
  taken->Unlock();
  EXPECT_EQ(taken->lockDepth, 0u);
  EXPECT_TRUE(OtherThreadCanLock(&taken->osMutex));

  MutexPtr skipped = MakeMutex(3);
  ASSERT_NE(skipped, nullptr);
  skipped->Lock();
  skipped->IncContentionCount();
  skipped->IncContentionCount();
  skipped->Unlock();
  EXPECT_EQ(skipped->lockDepth, 0u);
  EXPECT_TRUE(OtherThreadCanLock(&skipped->osMutex));
}

TEST(LumMutexTest, CreateStoresLevel) {
  MutexPtr mutex = MakeMutex(2, LumMutexLevelNone);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(mutex->level, LumMutexLevelNone);
  EXPECT_EQ(mutex->lockDepth, 0u);
}

struct FaultCase {
  const char* name;
  Fault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
std::string FaultName(const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; }

const FaultCase kHeapFault{"heap", Fault::kHeapAlloc};
const FaultCase kOsMutexFaults[] = {{"mutexattr_init", Fault::kMutexAttrInit},
                                    {"mutexattr_settype", Fault::kMutexAttrSetType},
                                    {"mutex_init", Fault::kMutexInit}};

class MutexFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Under LeakSanitizer a failed Create must leave no memory behind.
TEST_P(MutexFaultTest, CreateReturnsNull) {
  lum_test::ScopedFault fault(GetParam().fault);
  EXPECT_EQ(LumMutex::Create(LumMutexLevelEntry, 3), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Heap, MutexFaultTest, ::testing::Values(kHeapFault), FaultName);
INSTANTIATE_TEST_SUITE_P(OsCalls, MutexFaultTest, ::testing::ValuesIn(kOsMutexFaults), FaultName);

class MutexInitFaultTest : public ::testing::TestWithParam<FaultCase> {};

// In zero-filled storage, a failed Init leaves the mutex unmarked; a later
// Init can still succeed.
TEST_P(MutexInitFaultTest, InitFailsAndLeavesOsMutexUnmarked) {
  alignas(LumMutex) unsigned char storage[sizeof(LumMutex)] = {};
  LumMutex* mutex = new (storage) LumMutex();
  {
    lum_test::ScopedFault fault(GetParam().fault);
    EXPECT_EQ(mutex->Init(LumMutexLevelEntry, 1), 1);
  }
  EXPECT_EQ(mutex->mutexFlags, LumMutexFlagGated);
  EXPECT_EQ(mutex->level, LumMutexLevelEntry);

  EXPECT_EQ(mutex->Init(LumMutexLevelEntry, 0), 0);
  EXPECT_EQ(mutex->mutexFlags, LumMutexFlagOsMutexReady);
  pthread_mutex_destroy(&mutex->osMutex);
}

INSTANTIATE_TEST_SUITE_P(OsCalls, MutexInitFaultTest, ::testing::ValuesIn(kOsMutexFaults), FaultName);

// The form the library itself uses for its static entry lock.
TEST(LumMutexTest, TwoArgumentConstructorInitialisesOrDropsFailure) {
  alignas(LumMutex) static unsigned char storage[sizeof(LumMutex)];
  LumMutex* mutex = new (storage) LumMutex(LumMutexLevelEntry, 0);
  EXPECT_EQ(mutex->level, LumMutexLevelEntry);
  EXPECT_EQ(mutex->mutexFlags, LumMutexFlagOsMutexReady);
  mutex->Lock();
  EXPECT_FALSE(OtherThreadCanLock(&mutex->osMutex));
  mutex->Unlock();
  EXPECT_TRUE(OtherThreadCanLock(&mutex->osMutex));

  alignas(LumMutex) unsigned char failed[sizeof(LumMutex)] = {};
  lum_test::ScopedFault fault(Fault::kMutexInit);
  LumMutex* unready = new (failed) LumMutex(LumMutexLevelEntry, 1);
  EXPECT_EQ(unready->mutexFlags, LumMutexFlagGated);
}

}  // namespace
