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

// Comparison for Sort: 1, and only 1, puts the first value's entry first;
// any other answer puts the second first. It gets the value from the earlier
// run first. So with a comparison that answers 1 for "less" and 0 for equal
// values, entries with equal values come out in the reverse of their order
// before the sort (a, b with equal values become b, a): the sort is not
// stable. Answer 1 for "less or equal" to keep equal entries in order.
typedef int (*LumListCompare)(void*, void*);

class LUM_EXPORT LumLinkedList {
 public:
  LumLinkedList();
  virtual ~LumLinkedList();  // deletes every entry, releases the last group

  // Heap lists, and heap objects of a driver's class derived from one, live
  // in the library's heap: `new` takes a zero-filled block from LumCalloc
  // (LumAlignedCalloc for a class aligned beyond 16 bytes), or gives null
  // when the heap is exhausted (the constructor then does not run), as every
  // Create does; the deleting destructor gives it back with LumFree
  // (LumAlignedFree). Placement into the caller's own storage stays.
  static void operator delete(void* block) { LumFree(block, LumFreeFlagsObject); }
  LUM_ALWAYS_INLINE static void* operator new(std::size_t size) noexcept {
    return LumCalloc(size, LumAllocFlagsObject, LumMemTypeDefault);
  }
  LUM_ALWAYS_INLINE static void* operator new[](std::size_t size) noexcept {
    return LumCalloc(size, LumAllocFlagsObject, LumMemTypeDefault);
  }
  LUM_ALWAYS_INLINE static void operator delete[](void* block) { LumFree(block, LumFreeFlagsObject); }
  LUM_ALWAYS_INLINE static void* operator new(std::size_t size, std::align_val_t alignment) noexcept {
    return size <= UINT32_MAX ? LumAlignedCalloc(static_cast<uint32_t>(size), static_cast<uint32_t>(alignment),
                                                 LumAllocFlagsObject)
                              : nullptr;
  }
  LUM_ALWAYS_INLINE static void* operator new[](std::size_t size, std::align_val_t alignment) noexcept {
    return operator new(size, alignment);
  }
  LUM_ALWAYS_INLINE static void operator delete(void* block, std::align_val_t) {
    LumAlignedFree(block, LumFreeFlagsObject);
  }
  LUM_ALWAYS_INLINE static void operator delete[](void* block, std::align_val_t) {
    LumAlignedFree(block, LumFreeFlagsObject);
  }
  LUM_ALWAYS_INLINE static void* operator new(std::size_t, void* place) noexcept { return place; }

  // InsertEntryAfterNode, DeleteEntry and Search are inline for code
  // compiled against this header (LUM_INLINE_EXPORT); their slow steps (a
  // new group, a group that empties) call the exported pool steps.

  // Links a new entry holding `value` after `node`, or at the front when
  // `node` is null. Null when no entry could be had; the list is unchanged.
  LUM_INLINE_EXPORT void* InsertEntryAfterNode(void* node, void* value);
  // Unlinks `entry` and returns the entry that followed it (null for null).
  LUM_INLINE_EXPORT void* DeleteEntry(void* entry);
  void* PrevEntry(void* entry) const;
  void* NextEntry(void* entry) const;
  void* GetData(void* entry) const;
  // First entry from `head` holding `value`, or null.
  LUM_INLINE_EXPORT void* Search(void* value) const;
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

// The list steps shared by the library's exports and the inlined copies.
namespace lum_list_detail {

enum : uint32_t { kAllFree = 0xFFFFFFFFu };

// The highest free entry of a group that has one; a new group hands out
// 31, 30, ... 0.
LUM_ALWAYS_INLINE LumListEntry* TakeFromGroup(LumListGroup* group) {
  const unsigned index = 31u - static_cast<unsigned>(__builtin_clz(group->freeMask));
  group->freeMask &= ~(1u << index);
  return &group->entries[index];
}

LUM_ALWAYS_INLINE void GiveBackToGroup(LumListEntry* entry) {
  const unsigned index = static_cast<unsigned>(entry - entry->group->entries);
  entry->group->freeMask |= 1u << index;
  entry->data = nullptr;
  entry->prev = nullptr;
  entry->next = nullptr;
}

// An entry from the first free group, which must exist; a group that
// becomes full leaves the free-group list.
LUM_ALWAYS_INLINE LumListEntry* TakeEntry(LumLinkedList* list) {
  LumListGroup* first = list->freeGroups;
  LumListEntry* entry = TakeFromGroup(first);
  if (first->freeMask == 0) {
    list->freeGroups = first->nextGroup;
    if (list->freeGroups != nullptr) list->freeGroups->prevGroup = nullptr;
    first->nextGroup = nullptr;
  }
  return entry;
}

// Whether giving `entry` back leaves its group on the free-group list and
// not all free, so that nothing but the group's mask changes.
LUM_ALWAYS_INLINE bool ReturnsInPlace(const LumListEntry* entry) {
  const uint32_t mask = entry->group->freeMask;
  const uint32_t bit = 1u << static_cast<unsigned>(entry - entry->group->entries);
  return mask != 0 && (mask | bit) != kAllFree;
}

// Links `entry` holding `value` after `after`, or at the front for null.
LUM_ALWAYS_INLINE LumListEntry* Link(LumLinkedList* list, LumListEntry* after, LumListEntry* entry, void* value) {
  if (after != nullptr) {
    entry->prev = after;
    entry->next = after->next;
    if (after->next != nullptr) after->next->prev = entry;
    after->next = entry;
    if (list->tail == after) list->tail = entry;
  } else {
    entry->prev = nullptr;
    entry->next = list->head;
    if (list->head != nullptr) list->head->prev = entry;
    list->head = entry;
    if (list->tail == nullptr) list->tail = entry;
  }
  entry->data = value;
  ++list->entryCount;
  return entry;
}

// Takes `entry` out of the chain (not yet back in its group); returns the
// entry that followed it.
LUM_ALWAYS_INLINE LumListEntry* Unchain(LumLinkedList* list, LumListEntry* entry) {
  LumListEntry* const next = entry->next;
  if (list->head == entry) list->head = next;
  if (list->tail == entry) list->tail = entry->prev;
  if (entry->prev != nullptr) entry->prev->next = next;
  if (next != nullptr) next->prev = entry->prev;
  --list->entryCount;
  return next;
}

LUM_ALWAYS_INLINE LumListEntry* Find(const LumLinkedList* list, void* value) {
  for (LumListEntry* entry = list->head; entry != nullptr; entry = entry->next) {
    if (entry->data == value) return entry;
  }
  return nullptr;
}

}  // namespace lum_list_detail

#if LUM_OFFERS_INLINE_BODIES
LUM_INLINE_EXPORT void* LumLinkedList::InsertEntryAfterNode(void* node, void* value) {
  LumListEntry* entry = freeGroups != nullptr ? lum_list_detail::TakeEntry(this)
                                              : static_cast<LumListEntry*>(GetNewEntry());
  if (entry == nullptr) return nullptr;
  return lum_list_detail::Link(this, static_cast<LumListEntry*>(node), entry, value);
}

LUM_INLINE_EXPORT void* LumLinkedList::DeleteEntry(void* entry) {
  if (entry == nullptr) return nullptr;
  LumListEntry* const e = static_cast<LumListEntry*>(entry);
  LumListEntry* const next = lum_list_detail::Unchain(this, e);
  if (lum_list_detail::ReturnsInPlace(e)) {
    lum_list_detail::GiveBackToGroup(e);
  } else {
    ReturnOldEntry(e);
  }
  return next;
}

LUM_INLINE_EXPORT void* LumLinkedList::Search(void* value) const { return lum_list_detail::Find(this, value); }
#endif
