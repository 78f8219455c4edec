// LumLinkedList: list operations and the entry pool.
//
// Entries come from 32-entry groups. Groups with a free entry form the
// free-group list; groups join it at the front only, so a group left with
// all entries free (kept because it was the only group with free entries)
// stays at its end and there is never more than one such group.
#include "lum_linked_list.h"

namespace {

constexpr uint32_t kAllFree = 0xFFFFFFFFu;

// Flag words of a group's allocation (zero-filled) and release.
constexpr uint32_t kGroupAllocFlags = 3;
constexpr uint32_t kGroupFreeFlags = 2;

static_assert(LumListGroupEntryCount == 32, "freeMask has one bit per entry");

inline LumListEntry* AsEntry(void* entry) { return static_cast<LumListEntry*>(entry); }

// The pool steps live here, hidden, and the exported members are thin
// wrappers: calls between exported members of a shared library go through
// the PLT and cannot be inlined, which would double the cost of an insertion
// or a deletion.

inline LumListEntry* TakeFromGroup(LumListGroup* group) {
  if (group->freeMask == 0) return nullptr;
  // Highest free index first: a new group hands out 31, 30, ... 0.
  const unsigned index = 31u - static_cast<unsigned>(__builtin_clz(group->freeMask));
  group->freeMask &= ~(1u << index);
  return &group->entries[index];
}

inline void GiveBackToGroup(LumListEntry* entry) {
  const unsigned index = static_cast<unsigned>(entry - entry->group->entries);
  entry->group->freeMask |= 1u << index;
  entry->data = nullptr;
  entry->prev = nullptr;
  entry->next = nullptr;
}

// Made only when every group is full; null when the heap is exhausted.
__attribute__((noinline)) LumListGroup* MakeGroup() {
  LumListGroup* group =
      static_cast<LumListGroup*>(LumCalloc(sizeof(LumListGroup), kGroupAllocFlags, LumMemTypeDefault));
  if (group == nullptr) return nullptr;
  group->prevGroup = nullptr;
  group->nextGroup = nullptr;
  group->freeMask = kAllFree;
  for (LumListEntry& entry : group->entries) entry.group = group;
  return group;
}

inline LumListEntry* NewEntry(LumLinkedList* list) {
  if (list->freeGroups == nullptr) {
    list->freeGroups = MakeGroup();
    if (list->freeGroups == nullptr) return nullptr;
  }
  LumListGroup* first = list->freeGroups;
  LumListEntry* entry = TakeFromGroup(first);
  if (first->freeMask == 0) {
    // A full group is on no list.
    list->freeGroups = first->nextGroup;
    if (list->freeGroups != nullptr) list->freeGroups->prevGroup = nullptr;
    first->nextGroup = nullptr;
  }
  return entry;
}

// Unlinks and frees a group whose entries are all back. Hands `result`
// through so that callers reach it as a tail call and their fast paths stay
// free of calls.
__attribute__((noinline)) LumListEntry* ReleaseGroup(LumLinkedList* list, LumListGroup* group,
                                                     LumListEntry* result) {
  if (list->freeGroups == group) list->freeGroups = group->nextGroup;
  if (group->prevGroup != nullptr) group->prevGroup->nextGroup = group->nextGroup;
  if (group->nextGroup != nullptr) group->nextGroup->prevGroup = group->prevGroup;
  LumFree(group, kGroupFreeFlags);
  return result;
}

// Gives the entry back to its group; returns `result`.
inline LumListEntry* ReturnEntry(LumLinkedList* list, LumListEntry* entry, LumListEntry* result) {
  LumListGroup* group = entry->group;
  if (group->freeMask == 0) {
    group->prevGroup = nullptr;
    group->nextGroup = list->freeGroups;
    if (list->freeGroups != nullptr) list->freeGroups->prevGroup = group;
    list->freeGroups = group;
  }
  GiveBackToGroup(entry);
  if (group->freeMask != kAllFree) return result;
  // The only group with free entries stays for later insertions.
  if (list->freeGroups == group && group->nextGroup == nullptr) return result;
  return ReleaseGroup(list, group, result);
}

// Unlinks the entry, gives it back and returns the entry that followed it.
inline LumListEntry* Unlink(LumLinkedList* list, LumListEntry* entry) {
  if (list->head == entry) list->head = entry->next;
  if (list->tail == entry) list->tail = entry->prev;
  if (entry->prev != nullptr) entry->prev->next = entry->next;
  if (entry->next != nullptr) entry->next->prev = entry->prev;
  --list->entryCount;
  return ReturnEntry(list, entry, entry->next);
}

// Links `entry` holding `value` after `after`, or at the front for null.
inline LumListEntry* Link(LumLinkedList* list, LumListEntry* after, LumListEntry* entry, void* value) {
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

// Insertion when every group is full: make one, then insert as usual.
__attribute__((noinline)) LumListEntry* InsertIntoNewGroup(LumLinkedList* list, LumListEntry* after, void* value) {
  list->freeGroups = MakeGroup();
  if (list->freeGroups == nullptr) return nullptr;
  return Link(list, after, NewEntry(list), value);
}

}  // namespace

LumLinkedList::LumLinkedList() : entryCount(0), head(nullptr), tail(nullptr), freeGroups(nullptr) {}

LumLinkedList::~LumLinkedList() {
  LumListEntry* entry = head;
  while (entryCount != 0) entry = entry != nullptr ? Unlink(this, entry) : nullptr;
  // By the pool's invariants this is the only group left.
  if (freeGroups != nullptr) LumFree(freeGroups, kGroupFreeFlags);
}

void* LumLinkedList::InsertEntryAfterNode(void* node, void* value) {
  if (freeGroups == nullptr) return InsertIntoNewGroup(this, AsEntry(node), value);
  return Link(this, AsEntry(node), NewEntry(this), value);
}

void* LumLinkedList::DeleteEntry(void* entry) {
  if (entry == nullptr) return nullptr;
  return Unlink(this, AsEntry(entry));
}

void* LumLinkedList::PrevEntry(void* entry) const { return entry != nullptr ? AsEntry(entry)->prev : nullptr; }

void* LumLinkedList::NextEntry(void* entry) const { return entry != nullptr ? AsEntry(entry)->next : nullptr; }

void* LumLinkedList::GetData(void* entry) const { return entry != nullptr ? AsEntry(entry)->data : nullptr; }

void* LumLinkedList::Search(void* value) const {
  for (LumListEntry* entry = head; entry != nullptr; entry = entry->next) {
    if (entry->data == value) return entry;
  }
  return nullptr;
}

int LumLinkedList::SearchAndRemove(void* value) {
  for (LumListEntry* entry = head; entry != nullptr; entry = entry->next) {
    if (entry->data == value) {
      Unlink(this, entry);
      return 1;
    }
  }
  return 0;
}

void* LumLinkedList::GetNewEntry() { return NewEntry(this); }

void LumLinkedList::ReturnOldEntry(void* entry) { ReturnEntry(this, AsEntry(entry), nullptr); }

void* LumLinkedList::GetFreeEntryFromGroup(void* group) { return TakeFromGroup(static_cast<LumListGroup*>(group)); }

void LumLinkedList::ReturnFreeEntryToGroup(void* entry) { GiveBackToGroup(AsEntry(entry)); }
