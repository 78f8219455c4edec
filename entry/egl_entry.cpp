// EglEntry: the interface table, the driver loader and the thread list.
#include <cstring>

#include "entry/egl_entry_internal.h"
#include "lum_os_utils.h"
#include "platform/device_paths.h"

// Static initialisation constructs only the lock and the thread list (their
// destructors run from the exit handlers); the table, the handle and the
// process ID start zero-filled.
LumEglInterface EglEntry::s_eglLumIf;
void* EglEntry::s_hModule;
int32_t EglEntry::s_processId;
LumMutex EglEntry::s_eglLumIfMutex(LumMutexLevelEntry, 0);
EglEntryThreadList EglEntry::s_threadList;

__thread int32_t lum_entry::t_fastPathProcessId;

namespace {

using lum_entry::t_fastPathProcessId;

// Whether s_hModule still holds a reference of ours, so that a release with
// no thread registered never closes a handle twice. Guarded by
// s_eglLumIfMutex.
bool g_moduleReferenced;

void* CurrentThreadValue() {
  return reinterpret_cast<void*>(static_cast<intptr_t>(LumOsUtils::GetThreadID()));
}

// The locked path: load, profile check and registration, all under the entry
// lock. `loaded` tells whether the table returned is Loaded (or Failed, with
// a driver mapped), as opposed to Unloaded.
LumEglInterface* LockedAcquire(bool* loaded) {
  LumEglInterface* table = &EglEntry::s_eglLumIf;
  EglEntry::s_eglLumIfMutex.Lock();

  if (table->size == 0) {
    void* module = LumOsUtils::LibMap(lum_paths::kDriverLibrary);
    EglEntry::s_hModule = module;
    if (module != nullptr) {
      g_moduleReferenced = true;
      auto initLum = reinterpret_cast<LumInitLumFunc>(LumOsUtils::LibGetaddr(module, "InitLum"));
      if (initLum != nullptr) {
        table->size = sizeof(LumEglInterface);
        if (initLum(table) != 1) {
          EglEntry::s_eglLumIfMutex.Unlock();
          *loaded = false;
          return nullptr;
        }
      }
    }
  }

  const int32_t processId = LumOsUtils::GetProcessID();
  if (processId != EglEntry::s_processId) {
    EglEntry::s_processId = processId;
    if (EglEntry::s_hModule != nullptr && table->size != 0) {
      auto initLumProfile =
          reinterpret_cast<LumInitLumProfileFunc>(LumOsUtils::LibGetaddr(EglEntry::s_hModule, "InitLumProfile"));
      if (initLumProfile != nullptr) initLumProfile(table);
    }
  }

  EglEntryThreadList& threads = EglEntry::s_threadList;
  void* const thread = CurrentThreadValue();
  // A failed insertion leaves the thread unregistered; it still gets the
  // table, but must not take the fast path (nothing keeps the table for it).
  const bool registered =
      threads.Search(thread) != nullptr || threads.InsertEntryAfterNode(threads.tail, thread) != nullptr;

  *loaded = table->size != 0;
  if (registered && *loaded) t_fastPathProcessId = processId;

  EglEntry::s_eglLumIfMutex.Unlock();
  return table;
}

}  // namespace

// The fast path (lum_entry::FastPathOpen): a thread whose mark names the
// current process gets the table without the lock, the profile check or the
// search. This is sound because, while the mark holds, the locked path would
// return exactly this table and change nothing:
//  - The thread is registered: it was in the list when the mark was set
//    (under the lock), and only the thread itself removes its ID, in
//    releaseEglLumIfThread, which clears the mark in the same critical
//    section. Other threads' releases remove only their own IDs.
//  - The table stays loaded: it is cleared only when the list is empty,
//    which cannot happen while this thread is registered. Slots change only
//    under the lock, during a load or in "InitLumProfile". A load needs the
//    size word 0; it was not 0 when this thread was marked and returns to 0
//    only with the list empty. (Threads registered while no driver could be
//    loaded may see a load, but they are never marked.) "InitLumProfile"
//    runs only at a new process ID, before any thread of that process is
//    marked.
//  - The profile check would do nothing: s_processId took this process's ID
//    before the mark was set, and the ID changes only in a forked child,
//    where the cached LumOsUtils::GetProcessID differs at once from the
//    parent's ID in the mark, so the child takes the locked path.
//  - The size word is set before "InitLum" fills the slots, so it alone says
//    nothing; the mark is set only after the locked path handed this thread
//    a loaded table.
// The mark is written and read by the thread itself, and the slots it reads
// were written before the lock acquisition that preceded the mark, so no
// ordering beyond that lock is needed.
LumEglInterface* EglEntry::getEglLumIfFuncs() {
  if (lum_entry::FastPathOpen()) return &s_eglLumIf;
  bool loaded = false;
  return LockedAcquire(&loaded);
}

const LumEglInterface* lum_entry::AcquireTableLocked() {
  bool loaded = false;
  const LumEglInterface* table = LockedAcquire(&loaded);
  return loaded ? table : nullptr;
}

void EglEntry::releaseEglLumIfThread() {
  s_eglLumIfMutex.Lock();
  s_threadList.SearchAndRemove(CurrentThreadValue());
  t_fastPathProcessId = 0;
  if (s_threadList.entryCount == 0) {
    if (g_moduleReferenced) {
      LumOsUtils::LibUnmap(s_hModule);
      g_moduleReferenced = false;
    }
    memset(&s_eglLumIf, 0, sizeof(s_eglLumIf));
  }
  s_eglLumIfMutex.Unlock();
}

EglEntryThreadList::EglEntryThreadList() = default;

EglEntryThreadList::~EglEntryThreadList() {
  while (head != nullptr) DeleteEntry(head);
}

void ValidateEglTypes() {}
