// `new` and `delete` of the lists a driver makes on the heap. The deleting
// destructor gives the block back with LumFree, so `new` must take it from
// LumCalloc: AddressSanitizer reports a mismatch of heaps otherwise
// (alloc-dealloc-mismatch), and the heap fault point shows which heap `new`
// used in every flavour.
#include <gtest/gtest.h>

#include <cstdint>

#include "lum_egl_entry.h"
#include "lum_linked_list.h"
#include "tests/runtime/driver_list.h"
#include "tests/support/fault_injection.h"

namespace {

using lum_platform::Fault;
using lum_test::ScopedFault;

TEST(ClassAllocation, ListsFromNewEndWithDelete) {
  int destroyed = 0;
  DriverList* mine = NewDriverList(&destroyed);
  ASSERT_NE(mine, nullptr);
  for (uintptr_t v = 1; v <= 40; ++v) mine->Append(v);  // a second group
  EXPECT_EQ(mine->entryCount, 40u);
  DeleteList(mine);  // through the virtual table: the driver's destructor, then LumFree
  EXPECT_EQ(destroyed, 1);

  // The base class itself, and the library's own derived list.
  LumLinkedList* plain = new LumLinkedList;
  ASSERT_NE(plain, nullptr);
  plain->InsertEntryAfterNode(nullptr, &destroyed);
  DeleteList(plain);
  LumLinkedList* threads = new EglEntryThreadList;
  ASSERT_NE(threads, nullptr);
  threads->InsertEntryAfterNode(nullptr, &destroyed);
  DeleteList(threads);
}

// A class aligned beyond 16 bytes gets its alignment, and its block goes
// back to the function of its family (LumAlignedFree; AddressSanitizer
// reports a free of a block that malloc never gave out otherwise).
TEST(ClassAllocation, OverAlignedListsAndArraysOfLists) {
  int destroyed = 0;
  WideDriverList* wide = NewWideDriverList(&destroyed);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
  for (uintptr_t v = 1; v <= 40; ++v) wide->Append(v);
  DeleteList(wide);
  EXPECT_EQ(destroyed, 1);

  DriverList* lists = NewDriverLists(3);
  ASSERT_NE(lists, nullptr);
  for (unsigned i = 0; i < 3; ++i) lists[i].Append(i + 1);
  DeleteLists(lists);
  WideDriverList* wides = NewWideDriverLists(3);
  ASSERT_NE(wides, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&wides[i]) % 64, 0u);
    wides[i].Append(i + 1);
  }
  DeleteWideLists(wides);
}

// When the library's heap refuses, `new` gives null and runs no constructor,
// as Create does; a block from another heap would have been a success.
TEST(ClassAllocation, NewTakesItsBlockFromTheLibrarysHeap) {
  int destroyed = 0;
  {
    ScopedFault heap(Fault::kHeapAlloc, 0, 3);
    EXPECT_EQ(NewDriverList(&destroyed), nullptr);
    EXPECT_EQ(NewWideDriverList(&destroyed), nullptr);
    EXPECT_EQ(NewDriverLists(2), nullptr);
  }
  DriverList* mine = NewDriverList(&destroyed);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->entryCount, 0u);
  EXPECT_EQ(mine->extra[5], 0u);
  DeleteList(mine);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
