// LumLinkedList::Sort and its merge-sort steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "lum_linked_list.h"

namespace {

using Values = std::vector<uintptr_t>;
using Calls = std::vector<std::pair<uintptr_t, uintptr_t>>;

// List values here are plain integers cast to pointers. Only the comparators and ValueOf cast them
// back; nothing in these tests dereferences them.
void* Value(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t ValueOf(const void* entry) {
  return reinterpret_cast<uintptr_t>(static_cast<const LumListEntry*>(entry)->data);
}
uintptr_t U(void* v) { return reinterpret_cast<uintptr_t>(v); }

Calls g_calls;      // every comparison made, in order
int g_fixedResult;  // what Fixed answers

// Answers 1 when `a` belongs in front and 0 otherwise, so equal values give 0, which the merge
// treats as "take the second run". Each call is also recorded in g_calls.
int Less(void* a, void* b) {
  g_calls.emplace_back(U(a), U(b));
  return U(a) < U(b) ? 1 : 0;
}
int Greater(void* a, void* b) {
  g_calls.emplace_back(U(a), U(b));
  return U(a) > U(b) ? 1 : 0;
}
// The answer ignores the arguments, so the resulting order shows only how the sort reacts to that
// return value.
int Fixed(void* a, void* b) {
  g_calls.emplace_back(U(a), U(b));
  return g_fixedResult;
}
// Values carry a key in their high bits and an identity in the low byte.
uintptr_t Keyed(uintptr_t key, uintptr_t id) { return key << 8 | id; }
// Drops the identity byte: Keyed(1, 1) is 0x101 and Keyed(1, 3) is 0x103, yet both compare as key
// 1 and give 0 either way round. Unlike the other comparators it records nothing in g_calls.
int LessKey(void* a, void* b) { return (U(a) >> 8) < (U(b) >> 8) ? 1 : 0; }

// `list.tail` is read afresh for each value, so every new entry goes behind the previous one.
// ASSERT_NE needs a void function and returns from this one only; the calling test carries on.
void Fill(LumLinkedList& list, const Values& values) {
  for (uintptr_t v : values) ASSERT_NE(list.InsertEntryAfterNode(list.tail, Value(v)), nullptr);
}

// Values from head; also checks that the backward walk from `tail` meets the
// same entryCount entries in the opposite order.
Values SortedValues(const LumLinkedList& list) {
  Values forward;
  const LumListEntry* last = nullptr;
  // The size bound ends the walk if the links form a cycle. With entryCount 3 it gathers at most 4
  // values, and the size check below then fails instead of the test hanging.
  for (const LumListEntry* e = list.head; e != nullptr && forward.size() <= list.entryCount; e = e->next) {
    EXPECT_EQ(e->prev, last);
    forward.push_back(ValueOf(e));
    last = e;
  }
  // On an empty list `last` is still null, so this also demands a null tail.
  EXPECT_EQ(list.tail, last);
  Values backward;
  for (const LumListEntry* e = list.tail; e != nullptr && backward.size() <= list.entryCount; e = e->prev) {
    backward.push_back(ValueOf(e));
  }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward.size(), list.entryCount);
  EXPECT_EQ(backward, forward);
  return forward;
}

struct SortCase {
  const char* name;
  Values input;
  int (*compare)(void*, void*);
  // Read only through Fixed; cases with another comparator leave it 0.
  int fixedResult;
  // How many times the same list is sorted in a row. Two passes show that reversing ties twice
  // gives back the input order.
  int passes;
  Values expected;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTest, Orders) {
  const SortCase& c = GetParam();
  LumLinkedList list;
  Fill(list, c.input);
  g_fixedResult = c.fixedResult;
  for (int i = 0; i < c.passes; ++i) list.Sort(c.compare);
  EXPECT_EQ(SortedValues(list), c.expected);
}

// AllEqualReverses, step by step: {1, 2, 3, 4} splits into {1, 2} and {3, 4}. With every answer 0,
// each half comes out as {2, 1} and {4, 3}, and the merge then takes the whole second run first,
// giving {4, 3, 2, 1}. In TiesComeOutReversed the same happens within each key: ids 2, 4 become 4,
// 2 and ids 1, 3, 5 become 5, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortTest,
    ::testing::Values(
        SortCase{"Empty", {}, Less, 0, 1, {}},
        SortCase{"One", {7}, Less, 0, 1, {7}},
        SortCase{"TwoResult1KeepsFirst", {1, 2}, Fixed, 1, 1, {1, 2}},
        SortCase{"TwoResult0PutsSecondFirst", {1, 2}, Fixed, 0, 1, {2, 1}},
        SortCase{"TwoResultMinus1PutsSecondFirst", {1, 2}, Fixed, -1, 1, {2, 1}},
        SortCase{"TwoResult2PutsSecondFirst", {1, 2}, Fixed, 2, 1, {2, 1}},
        SortCase{"Ascending", {3, 1, 2}, Less, 0, 1, {1, 2, 3}},
        SortCase{"Descending", {3, 1, 2}, Greater, 0, 1, {3, 2, 1}},
        SortCase{"AlreadySorted", {1, 2, 3, 4, 5}, Less, 0, 1, {1, 2, 3, 4, 5}},
        SortCase{"Reversed", {5, 4, 3, 2, 1}, Less, 0, 1, {1, 2, 3, 4, 5}},
        SortCase{"AllEqualReverses", {1, 2, 3, 4}, Fixed, 0, 1, {4, 3, 2, 1}},
        SortCase{"OnlyResult1TakesTheFirstRun", {1, 2, 3, 4}, Fixed, 1, 1, {1, 2, 3, 4}},
        SortCase{"Result2TakesTheSecondRun", {1, 2, 3, 4}, Fixed, 2, 1, {4, 3, 2, 1}},
        SortCase{"ResultMinus1TakesTheSecondRun", {1, 2, 3, 4, 5}, Fixed, -1, 1, {5, 4, 3, 2, 1}},
        SortCase{"AllEqualTwiceRestores", {1, 2, 3, 4}, Fixed, 0, 2, {1, 2, 3, 4}},
        SortCase{"TiesComeOutReversed",
                 {Keyed(1, 1), Keyed(0, 2), Keyed(1, 3), Keyed(0, 4), Keyed(1, 5)},
                 LessKey, 0, 1,
                 {Keyed(0, 4), Keyed(0, 2), Keyed(1, 5), Keyed(1, 3), Keyed(1, 1)}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// The exact comparisons made: the first run is sorted before the second,
// and every call gets the earlier run's value first.
struct CallCase {
  const char* name;
  Values input;
  Calls expected;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class SortCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(SortCallTest, ComparesInOrder) {
  const CallCase& c = GetParam();
  LumLinkedList list;
  Fill(list, c.input);
  // g_calls is shared by all tests in the process and other sorts append to it, so it must be
  // emptied after filling and before the sort under test.
  g_calls.clear();
  list.Sort(Less);
  EXPECT_EQ(g_calls, c.expected);
}

// In the last case 1 beats 2, then 2 goes ahead of 3. That empties the second run, so 3 is linked
// behind without a fourth comparison.
INSTANTIATE_TEST_SUITE_P(Cases, SortCallTest,
                         ::testing::Values(CallCase{"EmptyNeverCompares", {}, {}},
                                           CallCase{"OneNeverCompares", {7}, {}},
                                           CallCase{"TwoCompareOnceFirstThenSecond", {1, 2}, {{1, 2}}},
                                           // {3, 1} | {2}: sort {3, 1}, then merge {1, 3} with {2}
                                           CallCase{"ThreeSplitTwoAndOne", {3, 1, 2}, {{3, 1}, {1, 2}, {3, 2}}}),
                         [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// For every size, the result is the stable order of the reversed input:
// sorted by key, equal keys in reverse. Entries stay where they are with
// their values, and the pool is not touched.
class SortPropertyTest : public ::testing::TestWithParam<int> {};

TEST_P(SortPropertyTest, SortsByKeyWithTiesReversedInPlace) {
  const int n = GetParam();
  // Seeding with the size gives each size the same input on every run, so a failure can be
  // repeated.
  std::mt19937 rng(static_cast<unsigned>(n));
  Values input;
  // The key is 0 to 7. The modulo keeps the identity inside the low byte; without it, entry 256
  // would spill into the key bits. At size 1000 identities repeat, so some values may be equal.
  for (int i = 0; i < n; ++i) input.push_back(Keyed(rng() % 8, static_cast<uintptr_t>(i % 256)));
  LumLinkedList list;
  Fill(list, input);
  // Maps each entry's address to its value. A sort that swapped values between entries instead of
  // relinking them would yield the right order but a different map.
  std::map<const void*, void*> before;
  for (LumListEntry* e = list.head; e != nullptr; e = e->next) before[e] = e->data;
  LumListGroup* const freeGroups = list.freeGroups;

  list.Sort(LessKey);

  // Reversing first makes the stable sort keep ties in reverse input order. Ids 1, 2, 3 with keys
  // 1, 0, 1 reverse to 3, 2, 1 and sort to 2, 3, 1.
  Values expected(input.rbegin(), input.rend());
  std::stable_sort(expected.begin(), expected.end(), [](uintptr_t a, uintptr_t b) { return (a >> 8) < (b >> 8); });
  EXPECT_EQ(SortedValues(list), expected);
  std::map<const void*, void*> after;
  for (LumListEntry* e = list.head; e != nullptr && after.size() <= before.size(); e = e->next) after[e] = e->data;
  EXPECT_EQ(after, before) << "entries or their values changed";
  EXPECT_EQ(list.freeGroups, freeGroups);
}

// 32 halves evenly all the way down, while 31 and 33 leave uneven runs at some level.
INSTANTIATE_TEST_SUITE_P(Sizes, SortPropertyTest, ::testing::Values(2, 3, 5, 8, 31, 32, 33, 100, 1000));

// Chains of pool entries for the steps, outside any list's links, so that a
// test may cut them freely. Entries go back to the pool at the end.
class ChainTest : public ::testing::Test {
 protected:
  // Tests relink or cut the chains, so entries are returned from `taken_` rather than by following
  // `next`. The body runs before the members are destroyed, so `pool_` still exists here.
  ~ChainTest() override {
    for (void* e : taken_) pool_.ReturnOldEntry(e);
  }

  // Gives null for no values, which is how the merge cases pass an empty run.
  void* Chain(const Values& values) {
    LumListEntry* first = nullptr;
    LumListEntry* last = nullptr;
    for (uintptr_t v : values) {
      LumListEntry* e = static_cast<LumListEntry*>(pool_.GetNewEntry());
      taken_.push_back(e);
      e->data = Value(v);
      e->prev = last;
      if (last != nullptr) last->next = e;
      if (first == nullptr) first = e;
      last = e;
    }
    return first;
  }

  // Values of a run; checks that it is one: null `prev` in front, `prev`
  // mirroring `next`.
  static Values Run(void* first) {
    Values values;
    const LumListEntry* last = nullptr;
    // The limit is far above any chain built here and only stops a walk round a cycle.
    for (auto* e = static_cast<const LumListEntry*>(first); e != nullptr && values.size() < 10000; e = e->next) {
      EXPECT_EQ(e->prev, last);
      values.push_back(ValueOf(e));
      last = e;
    }
    return values;
  }

  LumLinkedList pool_;
  std::vector<void*> taken_;
};

struct SplitCase {
  const char* name;
  Values chain;
  // Passed to the split separately from the chain, so the two may disagree.
  unsigned count;
  Values firstRun;
  unsigned firstCount;
  Values secondRun;
  unsigned secondCount;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTest : public ChainTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, CutsAfterTheLargerHalf) {
  const SplitCase& c = GetParam();
  void* first = Chain(c.chain);
  // All four outputs start with values no case expects, so an output left unwritten shows up. In
  // particular, `b` starts non-null because OneLeavesNoSecondRun expects null.
  void* a = nullptr;
  void* b = reinterpret_cast<void*>(1);
  unsigned na = 99;
  unsigned nb = 99;
  pool_.MergeSortSplit(first, c.count, &a, &na, &b, &nb);
  EXPECT_EQ(a, first);
  EXPECT_EQ(Run(a), c.firstRun);
  EXPECT_EQ(na, c.firstCount);
  EXPECT_EQ(Run(b), c.secondRun);
  EXPECT_EQ(nb, c.secondCount);
}

// The second count is half of `count` rounded down and the first gets the rest: 5 gives 3 and 2.
// Counts come from `count`, not from the entries found: 6 on a chain of two still reports 3 and 3,
// though the second run is null. With count 2 on five entries the cut falls after the first, and
// the second run keeps all four others despite its count of 1. With count 0 both runs are the
// uncut chain.
INSTANTIATE_TEST_SUITE_P(Cases, SplitTest,
                         ::testing::Values(SplitCase{"FiveIntoThreeAndTwo", {1, 2, 3, 4, 5}, 5, {1, 2, 3}, 3, {4, 5}, 2},
                                           SplitCase{"ThreeIntoTwoAndOne", {1, 2, 3}, 3, {1, 2}, 2, {3}, 1},
                                           SplitCase{"TwoIntoOneAndOne", {1, 2}, 2, {1}, 1, {2}, 1},
                                           SplitCase{"OneLeavesNoSecondRun", {1}, 1, {1}, 1, {}, 0},
                                           SplitCase{"CountCutsALongerChain", {1, 2, 3, 4, 5}, 2, {1}, 1, {2, 3, 4, 5}, 1},
                                           SplitCase{"ShortChainStopsAtItsEnd", {1, 2}, 6, {1, 2}, 3, {}, 3},
                                           SplitCase{"ZeroCountCutsNothing", {1, 2}, 0, {1, 2}, 0, {1, 2}, 0}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

struct MergeCase {
  const char* name;
  Values a;
  Values b;
  Values expected;
  Calls calls;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public ChainTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, MergesTwoRuns) {
  const MergeCase& c = GetParam();
  void* a = Chain(c.a);
  void* b = Chain(c.b);
  g_calls.clear();
  // Run also checks `prev` at every join, including where the leftover run is attached.
  EXPECT_EQ(Run(pool_.MergeSortMerge(a, b, Less)), c.expected);
  EXPECT_EQ(g_calls, c.calls);
}

// Interleaved takes 1, 2, 3 and 4 after one comparison each; the second run is then used up and 5
// follows uncompared. An empty run means no comparison at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(MergeCase{"Interleaved", {1, 3, 5}, {2, 4}, {1, 2, 3, 4, 5}, {{1, 2}, {3, 2}, {3, 4}, {5, 4}}},
                      MergeCase{"FirstEmptyGivesSecond", {}, {2, 4}, {2, 4}, {}},
                      MergeCase{"SecondEmptyGivesFirst", {1}, {}, {1}, {}},
                      MergeCase{"RestOfFirstLinkedBehind", {7, 8}, {2, 4}, {2, 4, 7, 8}, {{7, 2}, {7, 4}}},
                      MergeCase{"RestOfSecondLinkedBehind", {1, 2}, {5}, {1, 2, 5}, {{1, 5}, {2, 5}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Equal values cannot be told apart by value, so this compares entry addresses. Less(3, 3) is 0,
// which puts `b` in front; this is the step that makes Sort reverse ties.
TEST_F(ChainTest, EqualValuesMergeSecondRunFirst) {
  LumListEntry* a = static_cast<LumListEntry*>(Chain({3}));
  LumListEntry* b = static_cast<LumListEntry*>(Chain({3}));
  EXPECT_EQ(pool_.MergeSortMerge(a, b, Less), b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->prev, b);
}

}  // namespace
