// LumLinkedList: linking, searching and the pooled groups of 32 entries.
#include "lum_linked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/fault_injection.h"

namespace {

using lum_platform::Fault;
using lum_test::ScopedFault;

// Bit i of a group's freeMask stands for entries[i] and is set while that entry is free, so all 32
// bits set means an unused group.
constexpr uint32_t kAllFree = 0xFFFFFFFFu;

// Turns a number into a pointer to store. The tests only compare these pointers and do not
// dereference them; Value(0) is the null pointer.
void* Value(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t ValueOf(const LumListEntry* entry) { return reinterpret_cast<uintptr_t>(entry->data); }
LumListEntry* Entry(void* entry) { return static_cast<LumListEntry*>(entry); }
unsigned IndexInGroup(const LumListEntry* entry) { return static_cast<unsigned>(entry - entry->group->entries); }

std::vector<const LumListGroup*> FreeGroupList(const LumLinkedList& list) {
  std::vector<const LumListGroup*> groups;
  // The limit ends the walk if broken links form a cycle, so the test fails on a check instead of
  // hanging.
  for (const LumListGroup* g = list.freeGroups; g != nullptr && groups.size() < 10000; g = g->nextGroup) {
    groups.push_back(g);
  }
  return groups;
}

// Checks the list and pool invariants and returns the values from head:
// forward and backward walks agree with entryCount, linked entries are not
// marked free, free entries are cleared, the free-group list is well linked
// and holds at most one group with all entries free.
std::vector<uintptr_t> CheckedValues(const LumLinkedList& list) {
  std::vector<uintptr_t> values;
  const LumListEntry* last = nullptr;
  // The walk may go one entry past entryCount. With a count of 3 it collects up to 4 values, so a
  // list that is too long or cyclic ends the loop and then fails the size check. The checks are
  // EXPECTs because ASSERT cannot be used in a function that returns a value.
  for (const LumListEntry* e = list.head; e != nullptr && values.size() <= list.entryCount; e = e->next) {
    EXPECT_EQ(e->prev, last) << "prev does not mirror next at position " << values.size();
    EXPECT_EQ(e->group->freeMask & (1u << IndexInGroup(e)), 0u) << "linked entry marked free";
    // A group without free entries must be off the free-group list, so both its links have to be
    // null.
    if (e->group->freeMask == 0) {
      EXPECT_EQ(e->group->prevGroup, nullptr) << "full group still linked";
      EXPECT_EQ(e->group->nextGroup, nullptr) << "full group still linked";
    }
    values.push_back(ValueOf(e));
    last = e;
  }
  EXPECT_EQ(values.size(), list.entryCount) << "forward walk";
  // For an empty list `last` is still null, so this also requires a null tail.
  EXPECT_EQ(list.tail, last);
  size_t backward = 0;
  for (const LumListEntry* e = list.tail; e != nullptr && backward <= list.entryCount; e = e->prev) ++backward;
  EXPECT_EQ(backward, list.entryCount) << "backward walk";

  const LumListGroup* previous = nullptr;
  int allFree = 0;
  for (const LumListGroup* g : FreeGroupList(list)) {
    EXPECT_EQ(g->prevGroup, previous);
    EXPECT_NE(g->freeMask, 0u) << "full group on the free-group list";
    if (g->freeMask == kAllFree) ++allFree;
    for (unsigned i = 0; i < LumListGroupEntryCount; ++i) {
      const LumListEntry& entry = g->entries[i];
      EXPECT_EQ(entry.group, g);
      // An entry can be handed out again with whatever it holds, so data and both links must
      // already be null while its bit is set.
      if (g->freeMask & (1u << i)) {
        EXPECT_TRUE(entry.data == nullptr && entry.prev == nullptr && entry.next == nullptr)
            << "free entry " << i << " not cleared";
      }
    }
    previous = g;
  }
  // An all-free group may stay as a reserve, but a second one should have been released when its
  // last entry came back.
  EXPECT_LE(allFree, 1) << "more than one group with all entries free";
  return values;
}

// Builds a list holding `values` in order, appended at the tail.
void Fill(LumLinkedList& list, const std::vector<uintptr_t>& values) {
  // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on with
  // a shorter list.
  for (uintptr_t v : values) ASSERT_NE(list.InsertEntryAfterNode(list.tail, Value(v)), nullptr);
}

// Walks from head to the entry at a zero-based position. A negative position gives null, which the
// tables use for "no entry". The position must not be greater than the number of entries, or the
// walk would follow a null pointer.
void* EntryAt(const LumLinkedList& list, int position) {
  if (position < 0) return nullptr;
  LumListEntry* e = list.head;
  for (int i = 0; i < position; ++i) e = e->next;
  return e;
}

TEST(LinkedListTest, NewListOwnsNothing) {
  LumLinkedList list;
  EXPECT_EQ(list.entryCount, 0u);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.freeGroups, nullptr);
}

TEST(LinkedListTest, HandsOutHighestFreeIndexFirst) {
  LumLinkedList list;
  std::vector<LumListEntry*> entries;
  // One more than a group holds, so the last insertion has to make a second group.
  for (int i = 0; i < 33; ++i) entries.push_back(Entry(list.InsertEntryAfterNode(list.tail, Value(i + 1))));
  const LumListGroup* first = entries[0]->group;
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(entries[i]->group, first) << i;
    // The first insertion gets index 31, the second 30, and the 32nd index 0. The masks in the
    // pool cases below rest on this order.
    EXPECT_EQ(IndexInGroup(entries[i]), 31u - i) << i;
  }
  EXPECT_NE(entries[32]->group, first);
  EXPECT_EQ(IndexInGroup(entries[32]), 31u);
  CheckedValues(list);
}

// Appends values 0..appends-1, deletes the given values in order, appends
// appendsAfter more, then compares the pool with the expectation. Groups are
// named by creation order (group k held values 32k..32k+31 after the first
// appends); -1 names a group made later.
struct PoolCase {
  const char* name;
  // The values are 0 to appends-1, so a value is also the position of its entry in the vector the
  // test keeps, and `deletes` can name entries by value.
  int appends;
  std::vector<int> deletes;
  int appendsAfter;
  std::vector<std::pair<int, uint32_t>> freeList;  // (group, freeMask) from freeGroups on
  std::vector<int> groupsInUse;                    // groups still reachable, ascending
};

std::vector<int> Range(int from, int to) {  // [from, to)
  std::vector<int> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class PoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolTest, GroupsFollowTheirEntries) {
  const PoolCase& c = GetParam();
  LumLinkedList list;
  std::vector<void*> entries;
  for (int i = 0; i < c.appends; ++i) entries.push_back(list.InsertEntryAfterNode(list.tail, Value(i)));
  std::vector<const LumListGroup*> groups;
  // Taken at 0, 32 and 64, as a group is filled before the next is made. This must come before the
  // deletions, which may release a group and with it the entry read here.
  for (int i = 0; i < c.appends; i += 32) groups.push_back(Entry(entries[i])->group);
  for (int v : c.deletes) list.DeleteEntry(entries[v]);
  for (int i = 0; i < c.appendsAfter; ++i) list.InsertEntryAfterNode(list.tail, Value(1000 + i));
  CheckedValues(list);

  // Compares addresses only, so a group that has been released is not read through its old
  // pointer.
  auto nameOf = [&](const LumListGroup* g) {
    auto it = std::find(groups.begin(), groups.end(), g);
    return it == groups.end() ? -1 : static_cast<int>(it - groups.begin());
  };
  std::vector<std::pair<int, uint32_t>> freeList;
  std::vector<int> inUse;
  for (const LumListGroup* g : FreeGroupList(list)) {
    freeList.emplace_back(nameOf(g), g->freeMask);
    inUse.push_back(nameOf(g));
  }
  // Full groups are not on the free-group list and can be reached only through their linked
  // entries, so both walks are needed to find the groups in use.
  for (const LumListEntry* e = list.head; e != nullptr; e = e->next) inUse.push_back(nameOf(e->group));
  std::sort(inUse.begin(), inUse.end());
  // A group was added once for each of its linked entries. unique drops only neighbouring repeats,
  // hence the sort before it.
  inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
  EXPECT_EQ(freeList, c.freeList);
  EXPECT_EQ(inUse, c.groupsInUse);
}

// An example is GroupReleasedFromTheMiddle. Deleting 0, 32 and 64 frees entry 31 of each group,
// mask 0x80000000, and puts each group in front, giving the order 2, 1, 0. Deleting 33 to 63 then
// empties group 1, which is released because others remain, and leaves 2, 0. A group that empties
// while it is alone on the list is kept, as in OnlyGroupWithFreeEntriesStays.
INSTANTIATE_TEST_SUITE_P(
    Cases, PoolTest,
    ::testing::Values(
        PoolCase{"FirstInsertionMakesAGroup", 1, {}, 0, {{0, 0x7FFFFFFFu}}, {0}},
        PoolCase{"SecondInsertionTakesEntry30", 2, {}, 0, {{0, 0x3FFFFFFFu}}, {0}},
        PoolCase{"ThirtyTwoFillTheGroup", 32, {}, 0, {}, {0}},
        PoolCase{"ThirtyThirdMakesASecondGroup", 33, {}, 0, {{1, 0x7FFFFFFFu}}, {0, 1}},
        PoolCase{"OnlyGroupWithFreeEntriesStays", 1, {0}, 0, {{0, kAllFree}}, {0}},
        PoolCase{"EmptiedFromTheFrontKeepsTheSecondGroup", 33, Range(0, 33), 0, {{1, kAllFree}}, {1}},
        PoolCase{"FirstGroupReleasedWhenItsLastEntryReturns", 33, Range(0, 32), 0, {{1, 0x7FFFFFFFu}}, {1}},
        PoolCase{"KeptGroupStaysLastWhileAFullGroupEmpties", 33, Concat({32}, Range(0, 32)), 0,
                 {{1, kAllFree}}, {1}},
        PoolCase{"ReturningToAFullGroupPutsItInFront", 64, {0, 32}, 0,
                 {{1, 0x80000000u}, {0, 0x80000000u}}, {0, 1}},
        PoolCase{"GroupReleasedFromTheEnd", 64, Concat({0, 32}, Range(1, 32)), 0, {{1, 0x80000000u}}, {1}},
        PoolCase{"GroupReleasedFromTheMiddle", 96, Concat({0, 32, 64}, Range(33, 64)), 0,
                 {{2, 0x80000000u}, {0, 0x80000000u}}, {0, 2}},
        PoolCase{"InsertionUsesTheFrontGroupNotTheKeptOne", 33, {32, 0}, 1, {{1, kAllFree}}, {0, 1}},
        PoolCase{"EmptiedGroupIsReusedWithoutANewOne", 32, Range(0, 32), 32, {}, {0}},
        PoolCase{"ReuseThenGrowMakesANewGroup", 32, Range(0, 32), 33, {{-1, 0x7FFFFFFFu}}, {-1, 0}}),
    [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

TEST(LinkedListTest, PoolStepsOnOneGroup) {
  LumLinkedList list;
  std::vector<void*> taken;
  for (int i = 0; i < 32; ++i) {
    // GetNewEntry only takes an entry from the pool. It does not link it or count it, which is why
    // entryCount is still 0 at the end.
    LumListEntry* e = Entry(list.GetNewEntry());
    ASSERT_NE(e, nullptr);
    e->data = Value(i + 1);
    e->prev = e;  // junk the pool must clear on return
    e->next = e;
    taken.push_back(e);
  }
  // The group has to be found through an entry, because it left the free-group list when its last
  // entry was taken.
  LumListGroup* group = Entry(taken[0])->group;
  EXPECT_EQ(list.freeGroups, nullptr);
  EXPECT_EQ(group->freeMask, 0u);
  EXPECT_EQ(list.GetFreeEntryFromGroup(group), nullptr) << "a full group has nothing to give";
  for (void* e : taken) list.ReturnOldEntry(e);
  // The first return puts the full group back on the list. The last one leaves it all free, but it
  // is kept as no other group is there.
  ASSERT_EQ(list.freeGroups, group) << "the only group with free entries stays";
  EXPECT_EQ(group->freeMask, kAllFree);
  EXPECT_EQ(list.entryCount, 0u);
  CheckedValues(list);  // every returned entry is cleared
}

// Inserting value 9 after the entry at `after` (-1: null) into `initial`.
struct InsertCase {
  const char* name;
  std::vector<uintptr_t> initial;
  int after;
  std::vector<uintptr_t> expected;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertTest, LinksTheNewEntry) {
  const InsertCase& c = GetParam();
  LumLinkedList list;
  Fill(list, c.initial);
  // 9 does not occur in any of the initial lists, so its place in the result shows exactly where
  // the entry was linked.
  void* entry = list.InsertEntryAfterNode(EntryAt(list, c.after), Value(9));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(list.GetData(entry), Value(9));
  EXPECT_EQ(CheckedValues(list), c.expected);
  EXPECT_EQ(ValueOf(list.head), c.expected.front());
  EXPECT_EQ(ValueOf(list.tail), c.expected.back());
}

// The positions count from zero: AfterMiddle inserts behind the entry holding 1, where the
// neighbours on both sides have to be relinked.
INSTANTIATE_TEST_SUITE_P(Cases, InsertTest,
                         ::testing::Values(InsertCase{"IntoEmptyIsHeadAndTail", {}, -1, {9}},
                                           InsertCase{"AfterNullPushesFront", {1, 2, 3}, -1, {9, 1, 2, 3}},
                                           InsertCase{"AfterTailMovesTail", {1, 2, 3}, 2, {1, 2, 3, 9}},
                                           InsertCase{"AfterOnlyEntry", {1}, 0, {1, 9}},
                                           InsertCase{"AfterMiddle", {1, 2, 3}, 0, {1, 9, 2, 3}}),
                         [](const ::testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

// Deleting the entry at `position` (-1: null) of `initial`.
struct DeleteCase {
  const char* name;
  std::vector<uintptr_t> initial;
  int position;
  uintptr_t following;  // value of the returned entry, 0 for null
  std::vector<uintptr_t> expected;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteTest, UnlinksAndReturnsTheFollowingEntry) {
  const DeleteCase& c = GetParam();
  LumLinkedList list;
  Fill(list, c.initial);
  void* following = list.DeleteEntry(EntryAt(list, c.position));
  // None of the initial lists holds 0, so 0 can stand for a null result without being mistaken for
  // a value.
  EXPECT_EQ(following == nullptr ? 0 : ValueOf(Entry(following)), c.following);
  EXPECT_EQ(CheckedValues(list), c.expected);
  if (c.expected.empty()) {
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
  }
}

// Deleting position 1 of {1, 2, 3} returns the entry holding 3. Deleting the tail returns null,
// since nothing follows it.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTest,
                         ::testing::Values(DeleteCase{"NullChangesNothing", {1, 2, 3}, -1, 0, {1, 2, 3}},
                                           DeleteCase{"Head", {1, 2, 3}, 0, 2, {2, 3}},
                                           DeleteCase{"Middle", {1, 2, 3}, 1, 3, {1, 3}},
                                           DeleteCase{"TailMakesPredecessorTail", {1, 2, 3}, 2, 0, {1, 2}},
                                           DeleteCase{"OnlyEntryEmptiesTheList", {1}, 0, 0, {}}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST(LinkedListTest, WalkCanDeleteAsItGoes) {
  LumLinkedList list;
  Fill(list, {1, 2, 3, 4, 5, 6, 7});
  for (void* e = list.head; e != nullptr;) {
    // The loop moves on by the returned entry. Calling NextEntry after the deletion would end the
    // walk early or worse, because the pool clears the links of a returned entry.
    e = (ValueOf(Entry(e)) % 2 == 0) ? list.DeleteEntry(e) : list.NextEntry(e);
  }
  EXPECT_EQ(CheckedValues(list), (std::vector<uintptr_t>{1, 3, 5, 7}));
}

TEST(LinkedListTest, AccessorsFollowTheEntry) {
  LumLinkedList list;
  Fill(list, {1, 2});
  // All three accessors accept null and answer null, so a walk may step past its end without a
  // check of its own.
  EXPECT_EQ(list.PrevEntry(nullptr), nullptr);
  EXPECT_EQ(list.NextEntry(nullptr), nullptr);
  EXPECT_EQ(list.GetData(nullptr), nullptr);
  EXPECT_EQ(list.NextEntry(list.head), list.tail);
  EXPECT_EQ(list.PrevEntry(list.tail), list.head);
  EXPECT_EQ(list.PrevEntry(list.head), nullptr);
  EXPECT_EQ(list.NextEntry(list.tail), nullptr);
  EXPECT_EQ(list.GetData(list.tail), Value(2));
}

TEST(LinkedListTest, SearchFindsAndRemovesOnlyTheFirstMatch) {
  LumLinkedList list;
  Fill(list, {5, 0, 7, 5});
  // Fetched before the removal, while the later 5 is still at position 3. Removing the first 5
  // shifts positions but leaves this entry where it is in memory.
  void* third = EntryAt(list, 3);
  EXPECT_EQ(list.Search(Value(5)), list.head) << "the match nearer to head";
  EXPECT_EQ(list.Search(Value(0)), EntryAt(list, 1)) << "a stored zero is a value like any other";
  EXPECT_EQ(list.Search(Value(9)), nullptr);

  // The result is 1 when an entry was removed and 0 when nothing matched.
  EXPECT_EQ(list.SearchAndRemove(Value(5)), 1);
  EXPECT_EQ(CheckedValues(list), (std::vector<uintptr_t>{0, 7, 5}));
  EXPECT_EQ(list.Search(Value(5)), third) << "the later duplicate stays";
  EXPECT_EQ(list.SearchAndRemove(Value(9)), 0);
  EXPECT_EQ(CheckedValues(list), (std::vector<uintptr_t>{0, 7, 5}));

  LumLinkedList empty;
  // Value(0) is null, so this shows that an empty list does not report a match for a null value.
  EXPECT_EQ(empty.Search(Value(0)), nullptr);
  EXPECT_EQ(empty.SearchAndRemove(Value(0)), 0);
}

// With the heap refusing, an insertion that needs a new group fails and
// leaves the list as it was; one that finds a free entry needs no heap.
struct ExhaustionCase {
  const char* name;
  // What counts is whether a free entry is left: 0, 32 and 64 leave none, while 1 and 33 leave 31
  // in the newest group.
  int prefill;
  bool succeeds;
};

void PrintTo(const ExhaustionCase& c, std::ostream* os) { *os << c.name; }

class ExhaustionTest : public ::testing::TestWithParam<ExhaustionCase> {};

TEST_P(ExhaustionTest, InsertionNeedingAGroupLeavesTheListUnchanged) {
  const ExhaustionCase& c = GetParam();
  LumLinkedList list;
  for (int i = 0; i < c.prefill; ++i) list.InsertEntryAfterNode(list.tail, Value(i + 1));
  // The state is recorded before the heap is refused, so the failed insertion can be compared with
  // it field by field.
  const std::vector<uintptr_t> before = CheckedValues(list);
  const uint32_t count = list.entryCount;
  LumListEntry* const head = list.head;
  LumListEntry* const tail = list.tail;
  LumListGroup* const freeGroups = list.freeGroups;
  {
    ScopedFault fault(Fault::kHeapAlloc, 0, 1000);  // every heap call refused
    void* entry = list.InsertEntryAfterNode(list.tail, Value(99));
    if (c.succeeds) {
      EXPECT_NE(entry, nullptr);
    } else {
      EXPECT_EQ(entry, nullptr);
      // The pool step is tried on its own too, as it is the one that needs the new group.
      EXPECT_EQ(list.GetNewEntry(), nullptr);
      EXPECT_EQ(list.entryCount, count);
      EXPECT_EQ(list.head, head);
      EXPECT_EQ(list.tail, tail);
      EXPECT_EQ(list.freeGroups, freeGroups);
      EXPECT_EQ(CheckedValues(list), before);
    }
  }
  // The heap is back: the list goes on working.
  EXPECT_NE(list.InsertEntryAfterNode(list.tail, Value(100)), nullptr);
  // The extra insertion may have made a group after the earlier failure, so the links and masks
  // are checked once more.
  CheckedValues(list);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExhaustionTest,
                         ::testing::Values(ExhaustionCase{"EmptyList", 0, false},
                                           ExhaustionCase{"FullGroup", 32, false},
                                           ExhaustionCase{"TwoFullGroups", 64, false},
                                           ExhaustionCase{"GroupWithFreeEntries", 1, true},
                                           ExhaustionCase{"SecondGroupWithFreeEntries", 33, true}),
                         [](const ::testing::TestParamInfo<ExhaustionCase>& info) {
                           // GoogleTest builds the test name from this, and it accepts only
                           // letters, digits and underscores, so the names in the table hold no
                           // spaces.
                           return std::string(info.param.name);
                         });

// A long run of mixed operations against a plain model, crossing group
// boundaries up and down; every step keeps all invariants.
TEST(LinkedListTest, MixedOperationsMatchAModel) {
  // The seed is fixed and the standard defines the output of mt19937, so a failing step can be
  // repeated.
  std::mt19937 rng(12345);
  LumLinkedList list;
  std::vector<uintptr_t> model;
  uintptr_t next = 1;
  for (int step = 0; step < 3000; ++step) {
    // Drift the size between 0 and about 150 entries.
    const bool growing = (step / 500) % 2 == 0;
    const unsigned roll = rng() % 10;
    // While growing, rolls 0 to 5 insert, 6 and 7 delete by position, and 8 and 9 remove by value.
    // While shrinking only 0 to 2 insert and 3 to 7 delete. The phase changes every 500 steps. An
    // empty model forces an insertion, which also keeps the modulo by its size below from dividing
    // by zero.
    if (model.empty() || roll < (growing ? 6u : 3u)) {
      // With 3 entries this gives -1 to 2, where -1 inserts at the front. The cast comes before
      // the subtraction so that 0 - 1 does not wrap as an unsigned number.
      const int after = static_cast<int>(rng() % (model.size() + 1)) - 1;
      // A roll of 0 repeats a value already in the list, so removal by value also meets
      // duplicates.
      const uintptr_t v = (roll == 0 && !model.empty()) ? model[rng() % model.size()] : next++;
      ASSERT_NE(list.InsertEntryAfterNode(EntryAt(list, after), Value(v)), nullptr);
      // Inserting behind position `after` means index after + 1 in the vector; -1 becomes 0, the
      // front.
      model.insert(model.begin() + (after + 1), v);
    } else if (roll < 8) {
      const int position = static_cast<int>(rng() % model.size());
      list.DeleteEntry(EntryAt(list, position));
      model.erase(model.begin() + position);
    } else {
      // Stored values are all below `next`, so next + 1000 cannot be found. About half of the
      // searches therefore have to fail.
      const uintptr_t v = rng() % 2 ? model[rng() % model.size()] : next + 1000;
      // std::find returns the first match from the front, the same one that SearchAndRemove must
      // take out when there are duplicates.
      auto it = std::find(model.begin(), model.end(), v);
      EXPECT_EQ(list.SearchAndRemove(Value(v)), it != model.end() ? 1 : 0);
      if (it != model.end()) model.erase(it);
    }
    ASSERT_EQ(CheckedValues(list), model) << "step " << step;
  }
}

TEST(LinkedListTest, DeletingDestructorReleasesEntriesGroupsAndObject) {
  int values[40] = {};
  void* block = LumCalloc(sizeof(LumLinkedList), 9, LumMemTypeDefault);
  ASSERT_NE(block, nullptr);
  LumLinkedList* list = new (block) LumLinkedList();
  // 40 entries need two groups: the first is full with 32, the second holds 8.
  for (int& v : values) list->InsertEntryAfterNode(list->tail, &v);
  list->DeleteEntry(list->head);  // leave a group with free entries behind
  delete list;  // through the virtual table; LeakSanitizer checks the release
  for (int v : values) EXPECT_EQ(v, 0) << "stored values are left alone";
}

TEST(LinkedListTest, DestructorReleasesTheKeptGroupOfAnEmptyList) {
  LumLinkedList list;
  // The only group becomes all free and stays with the list, so the destructor has a group to
  // release although no entry is linked.
  list.DeleteEntry(list.InsertEntryAfterNode(nullptr, Value(1)));
  EXPECT_NE(list.freeGroups, nullptr);
  // Released at scope exit; LeakSanitizer reports it otherwise.
}

// A list in static storage is destroyed by the exit handlers, and a call
// that comes later (another library's exit handler) may use it again: the
// destructor must leave an empty list, not one pointing at its freed group
// (AddressSanitizer reports the reuse otherwise).
TEST(LinkedListTest, DestroyedListDescribesAnEmptyListAndCanBeUsedAgain) {
  // Static storage outlives the destructor call, so the fields can be read afterwards and only the
  // groups are given back.
  alignas(LumLinkedList) static unsigned char storage[sizeof(LumLinkedList)];
  LumLinkedList* list = new (storage) LumLinkedList();
  // Leaves one full group, which is not on the free-group list, and one with 24 free entries. The
  // destructor has to find both.
  for (uintptr_t v = 1; v <= 40; ++v) list->InsertEntryAfterNode(list->tail, Value(v));
  list->~LumLinkedList();
  // Read back through volatile: the object's lifetime has ended.
  volatile LumLinkedList* after = list;
  EXPECT_EQ(after->entryCount, 0u);
  EXPECT_EQ(after->head, nullptr);
  EXPECT_EQ(after->tail, nullptr);
  EXPECT_EQ(after->freeGroups, nullptr);

  // A tail or freeGroups left over from before would lead this insertion into released memory.
  ASSERT_NE(list->InsertEntryAfterNode(list->tail, Value(7)), nullptr);
  EXPECT_EQ(CheckedValues(*list), std::vector<uintptr_t>{7});
  // The reuse made a new group, and nothing destroys an object placed in raw storage by itself, so
  // the destructor is called again.
  list->~LumLinkedList();
}

}  // namespace
