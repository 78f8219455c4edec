// LumLinkedList: a doubly linked list of pointer-sized values whose entries
// come from pooled groups of 32.
//
// The list stores values only; it never owns, copies or releases what they
// point to. Values compare by identity. A group goes back to the heap when
// its last entry returns, unless it is then the only group with free entries,
// so a list that moves within one group's worth makes no heap calls.
//
// Users read `entryCount`, `head` and `tail` directly: the field order is
// part of the binary interface. The list takes no lock; callers serialise
// every operation on one list. Entry arguments must be entries of this list.
#pragma once

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"

struct LumListGroup;

struct LumListEntry {
  void* data;           // the caller's value; null while free
  LumListEntry* prev;   // null for the first entry and while free
  LumListEntry* next;   // null for the last entry and while free
  LumListGroup* group;  // owning group; set when the group is made
};

enum : uint32_t { LumListGroupEntryCount = 32 };

struct LumListGroup {
  uint32_t freeMask;        // bit i set: entries[i] is free
  LumListGroup* prevGroup;  // free-group list links; null while full
  LumListGroup* nextGroup;
  LumListEntry entries[LumListGroupEntryCount];
};

// Comparison for Sort: 1, and only 1, puts the first value's entry first.
typedef int (*LumListCompare)(void*, void*);

class LUM_EXPORT LumLinkedList {
 public:
  LumLinkedList();
  virtual ~LumLinkedList();  // deletes every entry, releases the last group

  // The deleting destructor releases the object with LumFree.
  static void operator delete(void* block) { LumFree(block, 18); }

  // Links a new entry holding `value` after `node`, or at the front when
  // `node` is null. Null when no entry could be had; the list is unchanged.
  void* InsertEntryAfterNode(void* node, void* value);
  // Unlinks `entry` and returns the entry that followed it (null for null).
  void* DeleteEntry(void* entry);
  void* PrevEntry(void* entry) const;
  void* NextEntry(void* entry) const;
  void* GetData(void* entry) const;
  // First entry from `head` holding `value`, or null.
  void* Search(void* value) const;
  // 1 when the first entry holding `value` was deleted, else 0.
  int SearchAndRemove(void* value);

  // Pool steps.
  void* GetNewEntry();
  void ReturnOldEntry(void* entry);
  void* GetFreeEntryFromGroup(void* group);
  void ReturnFreeEntryToGroup(void* entry);

  // In-place top-down merge sort: relinks entries, allocates nothing. Equal
  // entries come out in reverse order (the sort is not stable).
  void Sort(int (*compare)(void*, void*));
  void* MergeSortList(void* first, unsigned int count, int (*compare)(void*, void*));
  void MergeSortSplit(void* first, unsigned int count, void** firstRun, unsigned int* firstCount,
                      void** secondRun, unsigned int* secondCount);
  void* MergeSortMerge(void* a, void* b, int (*compare)(void*, void*));

  uint32_t entryCount;
  LumListEntry* head;
  LumListEntry* tail;
  LumListGroup* freeGroups;  // groups with at least one free entry
};

// The driver library reads these fields directly: pin their places.
static_assert(sizeof(void*) == 8, "the runtime's binary interface is 64-bit only");
static_assert(__builtin_offsetof(LumListEntry, data) == 0 && __builtin_offsetof(LumListEntry, prev) == 8 &&
                  __builtin_offsetof(LumListEntry, next) == 16 && __builtin_offsetof(LumListEntry, group) == 24 &&
                  sizeof(LumListEntry) == 32,
              "LumListEntry layout");
static_assert(__builtin_offsetof(LumListGroup, freeMask) == 0 && __builtin_offsetof(LumListGroup, prevGroup) == 8 &&
                  __builtin_offsetof(LumListGroup, nextGroup) == 16 &&
                  __builtin_offsetof(LumListGroup, entries) == 24 && sizeof(LumListGroup) == 24 + 32 * 32,
              "LumListGroup layout");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(__builtin_offsetof(LumLinkedList, entryCount) == 8 && __builtin_offsetof(LumLinkedList, head) == 16 &&
                  __builtin_offsetof(LumLinkedList, tail) == 24 &&
                  __builtin_offsetof(LumLinkedList, freeGroups) == 32 && sizeof(LumLinkedList) == 40,
              "LumLinkedList layout: virtual table pointer, then entryCount, head, tail, freeGroups");
#pragma GCC diagnostic pop
