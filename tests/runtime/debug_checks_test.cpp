// The invariant checks of the test flavour (runtime/debug_check.h) fire on
// the misuse they exist for. Each misuse runs in a death-test child; the
// exported functions are called through pointers, since the copies that
// this file inlines from the headers do not check.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lum_linked_list.h"
#include "lum_mutex.h"
#include "tests/support/sanitizers.h"

namespace {

// The exports, out of the optimiser's reach.
void (LumMutex::*volatile g_unlock)() = &LumMutex::Unlock;
void* (LumLinkedList::*volatile g_insert)(void*, void*) = &LumLinkedList::InsertEntryAfterNode;
void* (LumLinkedList::*volatile g_delete)(void*) = &LumLinkedList::DeleteEntry;

class DebugChecksTest : public ::testing::Test {
 protected:
  // Forks without exec: the children need this process's state, and the
  // arm64 build runs under an emulator that an exec would leave.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(DebugChecksTest, EntryReturnedTwice) {
  // Through the pool's own steps, and through the list: a second delete of
  // an entry already given back.
  EXPECT_DEATH(
      {
        LumLinkedList list;
        void* entry = list.GetNewEntry();
        list.ReturnOldEntry(entry);
        list.ReturnOldEntry(entry);
      },
      "invariant broken: a list entry was returned twice");
  EXPECT_DEATH(
      {
        LumLinkedList list;
        void* entry = list.GetNewEntry();
        list.ReturnFreeEntryToGroup(entry);
        list.ReturnFreeEntryToGroup(entry);
      },
      "invariant broken: a list entry was returned twice");
  EXPECT_DEATH(
      {
        LumLinkedList list;
        (list.*g_insert)(nullptr, &list);
        void* entry = (list.*g_insert)(nullptr, &list);
        (list.*g_delete)(entry);
        (list.*g_delete)(entry);
      },
      "invariant broken: a list entry was returned twice");
}

TEST_F(DebugChecksTest, GroupMaskThatDisagreesWithItsEntries) {
  // An entry in use marked free: the next insertion would hand it out again.
  EXPECT_DEATH(
      {
        LumLinkedList list;
        LumListEntry* used = static_cast<LumListEntry*>((list.*g_insert)(nullptr, &list));
        used->group->freeMask |= 1u << (used - used->group->entries);
        (list.*g_insert)(nullptr, &list);
      },
      "invariant broken: a list group's free mask counts an entry in use as free");
  // Found when another entry of the group comes back.
  EXPECT_DEATH(
      {
        LumLinkedList list;
        LumListEntry* used = static_cast<LumListEntry*>((list.*g_insert)(nullptr, &list));
        void* other = (list.*g_insert)(nullptr, &list);
        used->group->freeMask |= 1u << (used - used->group->entries);
        (list.*g_delete)(other);
      },
      "invariant broken: a list group's free mask counts an entry in use as free");
  // A group on the free-group list whose mask says it is full.
  EXPECT_DEATH(
      {
        LumLinkedList list;
        (list.*g_insert)(nullptr, &list);
        void* entry = (list.*g_insert)(nullptr, &list);
        list.freeGroups->freeMask = 0;
        (list.*g_delete)(entry);
      },
      "invariant broken: a list group is on the free-group list but full, or off it with free entries");
}

TEST_F(DebugChecksTest, MutexUnlockedByAThreadThatDoesNotHoldIt) {
  LUM_SKIP_UNDER_THREAD_SANITIZER("it stops at the refused unlock itself, before the check can");
  // Gated and counted up to 2, so Lock takes the OS mutex; the other thread
  // keeps it while this one calls Unlock.
  EXPECT_DEATH(
      {
        LumMutex* mutex = LumMutex::Create(LumMutexLevelEntry, 1);
        mutex->IncContentionCount();
        mutex->IncContentionCount();
        std::atomic<bool> held{false};
        std::atomic<bool> done{false};
        std::thread holder([&] {
          mutex->Lock();
          held.store(true);
          while (!done.load()) std::this_thread::yield();
        });
        while (!held.load()) std::this_thread::yield();
        (mutex->*g_unlock)();
        done.store(true);
        holder.join();
      },
      "invariant broken: LumMutex unlocked by a thread that does not hold it");
}

}  // namespace
