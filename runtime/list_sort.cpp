// LumLinkedList::Sort: top-down merge sort on the linked entries.
//
// Only `prev`, `next`, `head` and `tail` change; no entry moves and nothing
// is allocated. A run is a chain whose first entry has a null `prev` and
// whose last a null `next`. The comparison gets the earlier run's value
// first, and only a result of exactly 1 takes that run's entry, so entries
// that compare equal come out reversed at every merge.
//
// The steps live here, hidden, and the exported members wrap them: the
// recursion then makes direct calls instead of interposable ones through
// the PLT.
#include "lum_linked_list.h"

namespace {

using Compare = int (*)(void*, void*);

inline LumListEntry* AsEntry(void* entry) { return static_cast<LumListEntry*>(entry); }

// Cuts the chain at `first` after na = count - count / 2 entries (the first
// run takes the odd entry), stopping early where the chain ends. Returns the
// second run's start, null when there is none.
inline LumListEntry* Split(LumListEntry* first, unsigned int count, unsigned int* na, unsigned int* nb) {
  *nb = count / 2;
  *na = count - *nb;
  LumListEntry* before = nullptr;
  LumListEntry* second = first;
  for (unsigned int i = 0; i < *na && second != nullptr; ++i) {
    before = second;
    second = second->next;
  }
  if (second != nullptr) {
    if (before != nullptr) before->next = nullptr;  // none when na is 0
    second->prev = nullptr;
  }
  return second;
}

// Merges runs a and b; `*rest` gets the run linked in unchanged at the end
// (the whole result when nothing was taken), from which Sort finds the tail.
inline LumListEntry* Merge(LumListEntry* a, LumListEntry* b, Compare compare, LumListEntry** rest) {
  if (a == nullptr || b == nullptr) {
    *rest = a != nullptr ? a : b;
    return *rest;
  }
  LumListEntry* first;
  if (compare(a->data, b->data) == 1) {
    first = a;
    a = a->next;
  } else {
    first = b;
    b = b->next;
  }
  first->prev = nullptr;
  LumListEntry* last = first;
  while (a != nullptr && b != nullptr) {
    // Whichever entry is taken, its successor's value is wanted next: start
    // loading both while the comparison runs.
    __builtin_prefetch(a->next);
    __builtin_prefetch(b->next);
    LumListEntry* taken;
    if (compare(a->data, b->data) == 1) {
      taken = a;
      a = a->next;
    } else {
      taken = b;
      b = b->next;
    }
    // A taken entry's `next` is set by the next append or the final link.
    last->next = taken;
    taken->prev = last;
    last = taken;
  }
  *rest = a != nullptr ? a : b;
  last->next = *rest;
  (*rest)->prev = last;
  return first;
}

LumListEntry* SortRun(LumListEntry* first, unsigned int count, Compare compare, LumListEntry** rest) {
  *rest = first;
  if (first == nullptr || count <= 1) return first;
  LumListEntry* second = first->next;
  if (count == 2 && second != nullptr && second->next == nullptr) {
    // A run of exactly two: the split and merge reduce to one comparison.
    if (compare(first->data, second->data) == 1) {
      *rest = second;
      return first;
    }
    second->prev = nullptr;
    second->next = first;
    first->prev = second;
    first->next = nullptr;
    return second;
  }
  unsigned int na;
  unsigned int nb;
  LumListEntry* b = Split(first, count, &na, &nb);
  LumListEntry* ignored;
  LumListEntry* a = SortRun(first, na, compare, &ignored);
  b = SortRun(b, nb, compare, &ignored);
  return Merge(a, b, compare, rest);
}

}  // namespace

void LumLinkedList::Sort(int (*compare)(void*, void*)) {
  LumListEntry* last;
  head = SortRun(head, entryCount, compare, &last);
  // The last merge linked its remaining run in unchanged, so the walk to the
  // last entry can start there rather than at head.
  if (last != nullptr) {
    while (last->next != nullptr) last = last->next;
  }
  tail = last;
}

void* LumLinkedList::MergeSortList(void* first, unsigned int count, int (*compare)(void*, void*)) {
  LumListEntry* rest;
  return SortRun(AsEntry(first), count, compare, &rest);
}

void LumLinkedList::MergeSortSplit(void* first, unsigned int count, void** firstRun, unsigned int* firstCount,
                                   void** secondRun, unsigned int* secondCount) {
  *secondRun = Split(AsEntry(first), count, firstCount, secondCount);
  *firstRun = first;
}

void* LumLinkedList::MergeSortMerge(void* a, void* b, int (*compare)(void*, void*)) {
  LumListEntry* rest;
  return Merge(AsEntry(a), AsEntry(b), compare, &rest);
}
