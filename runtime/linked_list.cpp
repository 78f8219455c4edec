// LumLinkedList: list operations and the entry pool.
//
// Entries come from 32-entry groups. Groups with a free entry form the
// free-group list; groups join it at the front only, so a group left with
// all entries free (kept because it was the only group with free entries)
// stays at its end and there is never more than one such group.
#include "lum_linked_list.h"

#include "runtime/debug_check.h"

namespace {

using lum_list_detail::kAllFree;

// Flag words of a group's allocation (zero-filled) and release.
constexpr uint32_t kGroupAllocFlags = 3;
constexpr uint32_t kGroupFreeFlags = 2;

static_assert(LumListGroupEntryCount == 32, "freeMask has one bit per entry");

inline LumListEntry* AsEntry(void* entry) { return static_cast<LumListEntry*>(entry); }

// Debug builds check the pool's bookkeeping wherever an entry is taken or
// given back (the exported steps; the copies inlined into callers do not
// check). An entry given back twice, or a mask that marks an entry in use
// as free, would otherwise hand one entry to two owners later on.
//
// A free entry is all zero: its group cleared it when it came back.
inline void CheckFree(const LumListEntry* e) {
  LUM_DEBUG_CHECK(e->data == nullptr && e->prev == nullptr && e->next == nullptr,
                  "a list group's free mask counts an entry in use as free");
}

inline void CheckGroup(const LumLinkedList* list, const LumListGroup* group) {
#if LUM_DEBUG_CHECKS
  for (unsigned i = 0; i < LumListGroupEntryCount; ++i) {
    if ((group->freeMask >> i) & 1u) CheckFree(&group->entries[i]);
  }
  const bool listed = list->freeGroups == group || group->prevGroup != nullptr || group->nextGroup != nullptr;
  LUM_DEBUG_CHECK(listed == (group->freeMask != 0),
                  "a list group is on the free-group list but full, or off it with free entries");
#else
  (void)list;
  (void)group;
#endif
}

inline void CheckNotYetFree(const LumListEntry* entry) {
  LUM_DEBUG_CHECK(((entry->group->freeMask >> (entry - entry->group->entries)) & 1u) == 0,
                  "a list entry was returned twice");
}

// An entry just taken from a group's mask must have been free.
inline LumListEntry* CheckTaken(LumListEntry* entry) {
  CheckFree(entry);
  return entry;
}

// The steps shared with the inlined copies are in lum_list_detail (the
// header); the slow steps live here, hidden. Calls between exported members
// of a shared library go through the PLT, so the exported members are thin
// wrappers over these.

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
  return CheckTaken(lum_list_detail::TakeEntry(list));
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
  CheckNotYetFree(entry);
  CheckGroup(list, group);
  if (group->freeMask == 0) {
    // A full group is on no list; it rejoins at the front.
    group->prevGroup = nullptr;
    group->nextGroup = list->freeGroups;
    if (list->freeGroups != nullptr) list->freeGroups->prevGroup = group;
    list->freeGroups = group;
  }
  lum_list_detail::GiveBackToGroup(entry);
  if (group->freeMask != kAllFree) return result;
  // The only group with free entries stays for later insertions.
  if (list->freeGroups == group && group->nextGroup == nullptr) return result;
  return ReleaseGroup(list, group, result);
}

// Unlinks the entry, gives it back and returns the entry that followed it.
inline LumListEntry* Unlink(LumLinkedList* list, LumListEntry* entry) {
  return ReturnEntry(list, entry, lum_list_detail::Unchain(list, entry));
}

// Insertion when every group is full: make one, then insert as usual.
__attribute__((noinline)) LumListEntry* InsertIntoNewGroup(LumLinkedList* list, LumListEntry* after, void* value) {
  list->freeGroups = MakeGroup();
  if (list->freeGroups == nullptr) return nullptr;
  return lum_list_detail::Link(list, after, CheckTaken(lum_list_detail::TakeEntry(list)), value);
}

}  // namespace

LumLinkedList::LumLinkedList() : entryCount(0), head(nullptr), tail(nullptr), freeGroups(nullptr) {}

LumLinkedList::~LumLinkedList() {
  // Delete from head on, each time going on with the entry that followed.
  // The chain holds entryCount entries; should it end early, stop rather
  // than spin on a null entry.
  LumListEntry* entry = head;
  while (entryCount != 0 && entry != nullptr) entry = Unlink(this, entry);
  // By the pool's invariants this is the only group left.
  if (freeGroups != nullptr) LumFree(freeGroups, kGroupFreeFlags);
  // Leave an empty list behind: a list in static storage is destroyed by the
  // exit handlers, and a call that comes later must find no freed group. The
  // barrier keeps the compiler from dropping the stores as dead, which it
  // may do for an object whose lifetime ends here.
  entryCount = 0;
  head = nullptr;
  tail = nullptr;
  freeGroups = nullptr;
  __asm__ __volatile__("" : : "r"(this) : "memory");
}

void* LumLinkedList::InsertEntryAfterNode(void* node, void* value) {
  if (freeGroups == nullptr) return InsertIntoNewGroup(this, AsEntry(node), value);
  return lum_list_detail::Link(this, AsEntry(node), CheckTaken(lum_list_detail::TakeEntry(this)), value);
}

void* LumLinkedList::DeleteEntry(void* entry) {
  if (entry == nullptr) return nullptr;
  return Unlink(this, AsEntry(entry));
}

void* LumLinkedList::PrevEntry(void* entry) const { return entry != nullptr ? AsEntry(entry)->prev : nullptr; }

void* LumLinkedList::NextEntry(void* entry) const { return entry != nullptr ? AsEntry(entry)->next : nullptr; }

void* LumLinkedList::GetData(void* entry) const { return entry != nullptr ? AsEntry(entry)->data : nullptr; }

void* LumLinkedList::Search(void* value) const { return lum_list_detail::Find(this, value); }

int LumLinkedList::SearchAndRemove(void* value) {
  LumListEntry* entry = lum_list_detail::Find(this, value);
  if (entry == nullptr) return 0;
  Unlink(this, entry);
  return 1;
}

void* LumLinkedList::GetNewEntry() { return NewEntry(this); }

void LumLinkedList::ReturnOldEntry(void* entry) { ReturnEntry(this, AsEntry(entry), nullptr); }

void* LumLinkedList::GetFreeEntryFromGroup(void* group) {
  LumListGroup* g = static_cast<LumListGroup*>(group);
  return g->freeMask != 0 ? CheckTaken(lum_list_detail::TakeFromGroup(g)) : nullptr;
}

void LumLinkedList::ReturnFreeEntryToGroup(void* entry) {
  CheckNotYetFree(AsEntry(entry));
  lum_list_detail::GiveBackToGroup(AsEntry(entry));
}
