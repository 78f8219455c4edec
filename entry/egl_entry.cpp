// EglEntry: the interface table, the driver loader and the thread list.
#include <pthread.h>

#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define LUM_ENTRY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUM_ENTRY_TSAN 1
#endif
#endif
#if defined(LUM_ENTRY_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#include "entry/egl_entry_internal.h"
#include "lum_os_utils.h"
#include "lum_thread_safety.h"
#include "platform/device_paths.h"

// Static initialisation constructs only the lock and the thread list (their
// destructors run from the exit handlers); the table, the handle and the
// process ID start zero-filled.
//
// Lock order: the entry lock, then the dynamic linker's lock (the loader
// maps and unmaps the driver under the entry lock). So code that runs under
// the linker's lock on another thread (a constructor or destructor of a
// library that thread is loading or unloading) must not call EGL while a
// load may be under way; the driver's own constructors, run on the loading
// thread, may, since that thread already holds the entry lock. A fork takes
// the entry lock in its prepare handler: forking from such a constructor has
// the same limit. On a C library that holds its fork-handler lock while the
// handlers run, so has forking, or registering fork handlers, from under the
// entry lock ("InitLum", a driver constructor) while another thread forks.
LumEglInterface EglEntry::s_eglLumIf LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);
void* EglEntry::s_hModule LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);
int32_t EglEntry::s_processId LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);
LumMutex EglEntry::s_eglLumIfMutex(LumMutexLevelEntry, 0);
EglEntryThreadList EglEntry::s_threadList LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);

__thread int32_t lum_entry::t_fastPathProcessId;

namespace {

using lum_entry::t_fastPathProcessId;

// Whether s_hModule still holds a reference of ours, so that a release with
// no thread registered never closes a handle twice.
bool g_moduleReferenced LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);

// Set while the loader, holding the entry lock, is inside the driver: mapping
// it (its constructors run), in "InitLum" or "InitLumProfile", or unmapping
// it (its destructors run). Only the thread that holds the lock can take it
// again, so a call that finds this set is nested in that callout on the same
// thread. Such a call changes nothing: it gets the table as it is at that
// moment (possibly half filled), registers nothing, marks nothing, runs no
// profile step and releases nothing.
bool g_inDriverCallout LUM_GUARDED_BY(EglEntry::s_eglLumIfMutex);

// Set, under the lock, when the exit handlers tear the thread list down.
// From then on no call touches the list or the lock: the table is left as it
// was (Loaded or not) and is no longer written, so it can be read without
// the lock.
bool g_closed;

bool Closed() { return __atomic_load_n(&g_closed, __ATOMIC_ACQUIRE); }

void* CurrentThreadValue() {
  return reinterpret_cast<void*>(static_cast<intptr_t>(LumOsUtils::GetThreadID()));
}

// Fork handlers: a child must not inherit the entry lock held by a thread
// that does not exist in it. The lock is taken before the fork and given up
// on both sides; everything it guards is left as it was, so the child's
// first call sees a new process ID and goes on as any first call does.
//
// Whether this thread's prepare handler took the lock (not at exit).
__thread bool t_forkHoldsEntryLock;

void ForkPrepare() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (Closed()) return;
  EglEntry::s_eglLumIfMutex.Lock();
  t_forkHoldsEntryLock = true;
}

void ForkParent() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (!t_forkHoldsEntryLock) return;
  t_forkHoldsEntryLock = false;
  EglEntry::s_eglLumIfMutex.Unlock();
}

// The OS mutex still names the parent's thread as its owner, so the child
// (whose forking thread has a new thread ID) could neither unlock nor take
// it: it is made afresh and taken again as often as this thread held it
// before the fork (a fork from inside "InitLum" holds it once), so the
// Unlocks to come balance.
void ForkChild() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (!t_forkHoldsEntryLock) return;
  t_forkHoldsEntryLock = false;
  LumMutex& lock = EglEntry::s_eglLumIfMutex;
  const uint32_t heldBefore = lock.lockDepth - 1;
#if defined(LUM_ENTRY_TSAN)
  // ThreadSanitizer would still count the parent's holds on the new mutex.
  __tsan_mutex_pre_unlock(&lock.osMutex, __tsan_mutex_recursive_unlock);
  __tsan_mutex_post_unlock(&lock.osMutex, __tsan_mutex_recursive_unlock);
#endif
  (void)lock.Init(LumMutexLevelEntry, 0);
  for (uint32_t i = 0; i < heldBefore; ++i) lock.Lock();
}

pthread_once_t g_forkHandlersOnce = PTHREAD_ONCE_INIT;

void RegisterForkHandlers() { (void)pthread_atfork(ForkPrepare, ForkParent, ForkChild); }

// Takes the entry lock for the locked path or a release, registering the
// fork handlers at the first such call (never under the lock: a C library
// may hold its handler-list lock while prepare handlers wait for ours).
// False, without the lock, once the entry is closed.
bool LockEntry() LUM_TSA(try_acquire_capability(true, EglEntry::s_eglLumIfMutex)) LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (Closed()) return false;
  pthread_once(&g_forkHandlersOnce, RegisterForkHandlers);
  EglEntry::s_eglLumIfMutex.Lock();
  // A thread that waited while the list was torn down leaves at once.
  if (!Closed()) return true;
  EglEntry::s_eglLumIfMutex.Unlock();
  return false;
}

// The table as it stands, without the lock; for a closed entry only.
LumEglInterface* ClosedTable(bool* loaded) LUM_NO_THREAD_SAFETY_ANALYSIS {
  *loaded = EglEntry::s_eglLumIf.size != 0;
  return &EglEntry::s_eglLumIf;
}

// The load: map the driver and let "InitLum" fill the table. False when
// "InitLum" failed.
bool LoadDriver() LUM_REQUIRES(EglEntry::s_eglLumIfMutex) {
  g_inDriverCallout = true;
  void* module = LumOsUtils::LibMap(lum_paths::kDriverLibrary);
  EglEntry::s_hModule = module;
  bool initialised = true;
  if (module != nullptr) {
    g_moduleReferenced = true;
    auto initLum = reinterpret_cast<LumInitLumFunc>(LumOsUtils::LibGetaddr(module, "InitLum"));
    if (initLum != nullptr) {
      EglEntry::s_eglLumIf.size = sizeof(LumEglInterface);
      initialised = initLum(&EglEntry::s_eglLumIf) == 1;
    }
  }
  g_inDriverCallout = false;
  return initialised;
}

// The locked path: load, profile check and registration, all under the entry
// lock. `loaded` tells whether the table returned is Loaded (or Failed, with
// a driver mapped), as opposed to Unloaded.
LumEglInterface* LockedAcquire(bool* loaded) {
  if (!LockEntry()) return ClosedTable(loaded);
  LumEglInterface* const table = &EglEntry::s_eglLumIf;
  if (g_inDriverCallout) {
    *loaded = EglEntry::s_eglLumIf.size != 0;
    EglEntry::s_eglLumIfMutex.Unlock();
    return table;
  }

  if (EglEntry::s_eglLumIf.size == 0 && !LoadDriver()) {
    EglEntry::s_eglLumIfMutex.Unlock();
    *loaded = false;
    return nullptr;
  }

  const int32_t processId = LumOsUtils::GetProcessID();
  if (processId != EglEntry::s_processId) {
    EglEntry::s_processId = processId;
    if (EglEntry::s_hModule != nullptr && EglEntry::s_eglLumIf.size != 0) {
      auto initLumProfile =
          reinterpret_cast<LumInitLumProfileFunc>(LumOsUtils::LibGetaddr(EglEntry::s_hModule, "InitLumProfile"));
      if (initLumProfile != nullptr) {
        g_inDriverCallout = true;
        initLumProfile(table);
        g_inDriverCallout = false;
      }
    }
  }

  EglEntryThreadList& threads = EglEntry::s_threadList;
  void* const thread = CurrentThreadValue();
  // A failed insertion leaves the thread unregistered; it still gets the
  // table, but must not take the fast path (nothing keeps the table for it).
  const bool registered =
      threads.Search(thread) != nullptr || threads.InsertEntryAfterNode(threads.tail, thread) != nullptr;

  *loaded = EglEntry::s_eglLumIf.size != 0;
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
//    marked; calls nested in a load or in "InitLumProfile" mark nothing.
//  - The profile check would do nothing: s_processId took this process's ID
//    before the mark was set, and the ID changes only in a forked child,
//    where the cached LumOsUtils::GetProcessID differs at once from the
//    parent's ID in the mark, so the child takes the locked path.
//  - After the exit-time teardown nothing writes the table any more.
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
  if (!LockEntry()) {
    t_fastPathProcessId = 0;
    return;
  }
  if (g_inDriverCallout) {
    s_eglLumIfMutex.Unlock();
    return;
  }
  s_threadList.SearchAndRemove(CurrentThreadValue());
  t_fastPathProcessId = 0;
  if (s_threadList.entryCount == 0) {
    // Cleared first, so that the driver's destructors, should they call
    // EGL, find no slot of the library being unmapped.
    memset(&s_eglLumIf, 0, sizeof(s_eglLumIf));
    if (g_moduleReferenced) {
      g_moduleReferenced = false;
      g_inDriverCallout = true;
      LumOsUtils::LibUnmap(s_hModule);
      g_inDriverCallout = false;
    }
  }
  s_eglLumIfMutex.Unlock();
}

EglEntryThreadList::EglEntryThreadList() = default;

// For the entry's own list (at exit) the entries go under the entry lock,
// and the entry is closed in the same critical section: no later call, from
// any thread, reaches the list or the lock again (a call that was already
// waiting for the lock takes it and leaves at once; the lock's destructor
// does nothing and its OS mutex is never destroyed). That makes the release
// of the list's last group by the LumLinkedList destructor, which follows
// this body, safe without the lock.
EglEntryThreadList::~EglEntryThreadList() LUM_NO_THREAD_SAFETY_ANALYSIS {
  const bool entryList = this == &EglEntry::s_threadList;
  if (entryList) {
    EglEntry::s_eglLumIfMutex.Lock();
    __atomic_store_n(&g_closed, true, __ATOMIC_RELEASE);
  }
  while (head != nullptr) DeleteEntry(head);
  if (entryList) EglEntry::s_eglLumIfMutex.Unlock();
}

void ValidateEglTypes() {}
