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
using lum_entry::WhenUnloaded;

// The entry's own state, beside the fixed statics: the table's size word
// says whether a driver filled the table (Unloaded, Loaded or Failed), this
// says what the entry holds and may do. It changes only under the entry
// lock, by the transitions below, and is read without the lock only to see
// kClosed, which is final.
enum EntryState : uint8_t {
  // No reference of ours on a driver library (s_hModule null, or kept after
  // the unmap): a release with nobody registered closes nothing.
  kIdle,
  // s_hModule holds a reference of ours: the table is Loaded or Failed, or
  // Unloaded when the driver has no "InitLum" (each call maps it again).
  kHoldsDriver,
  // The lock holder is inside the driver: mapping it (its constructors run),
  // in "InitLum" or "InitLumProfile", or unmapping it (its destructors run).
  // Only that thread can take the lock, so a call that finds this is nested
  // in the callout: it gets the table as it is at that moment (possibly half
  // filled), registers nothing, marks nothing, runs no profile step and
  // releases nothing.
  kInDriver,
  // Torn down at exit: no call touches the list or the lock again, and the
  // table (Loaded or not) is no longer written, so it is read without the
  // lock.
  kClosed,
};

// The transitions, each taken by tests in tests/entry:
//   Load     kIdle or kHoldsDriver -> kInDriver -> kHoldsDriver, or back to
//            where it was when nothing could be mapped (loader_test)
//   Profile  kHoldsDriver -> kInDriver -> kHoldsDriver (loader_test)
//   Unload   kHoldsDriver -> kInDriver -> kIdle; kIdle stays (loader_test,
//            edges_test with calls from the driver's destructors)
//   Close    any -> kClosed (exit_test)
// A call nested in kInDriver changes nothing (edges_test EntryReentry). A
// fork changes nothing either: the forking thread holds the lock from its
// prepare handler to its parent or child handler unless the entry is closed
// (edges_test EntryFork; exit_test forks after the teardown).
//
// Per thread there is one thing more, the mark (t_fastPathProcessId): set by
// the locked path on a registered thread that got a loaded table, cleared by
// its release, stale in a forked child, whose process ID differs.
uint8_t g_state;  // kIdle at load

EntryState State() { return static_cast<EntryState>(__atomic_load_n(&g_state, __ATOMIC_ACQUIRE)); }
void SetState(EntryState next) { __atomic_store_n(&g_state, static_cast<uint8_t>(next), __ATOMIC_RELEASE); }
bool Closed() { return State() == kClosed; }

// Into the driver, for Load, Profile and Unload; the state to come back to
// is the transition's own. A callout that ends the process (exit from
// "InitLum") closes the entry on its way and never returns here.
void EnterDriver() { SetState(kInDriver); }
void LeaveDriver(EntryState next) { SetState(next); }

void MarkThread(int32_t processId) { t_fastPathProcessId = processId; }
void UnmarkThread() { t_fastPathProcessId = 0; }

void* CurrentThreadValue() {
  return reinterpret_cast<void*>(static_cast<intptr_t>(LumOsUtils::GetThreadID()));
}

// Fork handlers: a child must not inherit the entry lock held by a thread
// that does not exist in it. The lock is taken before the fork and given up
// on both sides; everything it guards is left as it was, so the child's
// first call sees a new process ID and goes on as any first call does. Once
// the entry is closed the handlers do nothing. Closing needs the lock, which
// this thread holds from its prepare handler on, so the parent and child
// handlers find the state the prepare handler left.
void ForkPrepare() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (Closed()) return;
  EglEntry::s_eglLumIfMutex.Lock();
  // Torn down while this thread waited.
  if (Closed()) EglEntry::s_eglLumIfMutex.Unlock();
}

void ForkParent() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (!Closed()) EglEntry::s_eglLumIfMutex.Unlock();
}

// The OS mutex still names the parent's thread as its owner, so the child
// (whose forking thread has a new thread ID) could neither unlock nor take
// it: it is made afresh and taken again as often as this thread held it
// before the fork (a fork from inside "InitLum" holds it once), so the
// Unlocks to come balance.
void ForkChild() LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (Closed()) return;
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

// The table as it stands, for a call that changes nothing: the entry is
// closed (no lock; nothing writes the table any more) or the call is nested
// in a callout (under the lock).
LumEglInterface* TableAsItStands(WhenUnloaded whenUnloaded) LUM_NO_THREAD_SAFETY_ANALYSIS {
  if (whenUnloaded == WhenUnloaded::kNull && EglEntry::s_eglLumIf.size == 0) return nullptr;
  return &EglEntry::s_eglLumIf;
}

// Load: map the driver and let "InitLum" fill the table. False when
// "InitLum" failed.
bool Load() LUM_REQUIRES(EglEntry::s_eglLumIfMutex) {
  const EntryState before = State();
  EnterDriver();
  void* module = LumOsUtils::LibMap(lum_paths::kDriverLibrary);
  EglEntry::s_hModule = module;
  bool initialised = true;
  if (module != nullptr) {
    auto initLum = reinterpret_cast<LumInitLumFunc>(LumOsUtils::LibGetaddr(module, "InitLum"));
    if (initLum != nullptr) {
      EglEntry::s_eglLumIf.size = sizeof(LumEglInterface);
      initialised = initLum(&EglEntry::s_eglLumIf) == 1;
    }
  }
  LeaveDriver(module != nullptr ? kHoldsDriver : before);
  return initialised;
}

// Profile: "InitLumProfile", at the first locked call that sees a new
// process ID while the driver is loaded.
void Profile() LUM_REQUIRES(EglEntry::s_eglLumIfMutex) {
  auto initLumProfile =
      reinterpret_cast<LumInitLumProfileFunc>(LumOsUtils::LibGetaddr(EglEntry::s_hModule, "InitLumProfile"));
  if (initLumProfile == nullptr) return;
  EnterDriver();
  initLumProfile(&EglEntry::s_eglLumIf);
  LeaveDriver(kHoldsDriver);
}

// Unload, when the last registered thread released: the table is cleared
// first, so that the driver's destructors, should they call EGL, find no
// slot of the library being unmapped; then our reference goes back.
void Unload() LUM_REQUIRES(EglEntry::s_eglLumIfMutex) {
  memset(&EglEntry::s_eglLumIf, 0, sizeof(EglEntry::s_eglLumIf));
  if (State() != kHoldsDriver) return;
  EnterDriver();
  LumOsUtils::LibUnmap(EglEntry::s_hModule);
  LeaveDriver(kIdle);
}

}  // namespace

// The locked path: load, profile step, registration and the mark, all under
// the entry lock.
LumEglInterface* lum_entry::AcquireLocked(WhenUnloaded whenUnloaded) {
  if (!LockEntry()) return TableAsItStands(whenUnloaded);
  if (State() == kInDriver) {
    LumEglInterface* const table = TableAsItStands(whenUnloaded);
    EglEntry::s_eglLumIfMutex.Unlock();
    return table;
  }

  if (EglEntry::s_eglLumIf.size == 0 && !Load()) {
    EglEntry::s_eglLumIfMutex.Unlock();
    return nullptr;
  }

  const int32_t processId = LumOsUtils::GetProcessID();
  if (processId != EglEntry::s_processId) {
    EglEntry::s_processId = processId;
    if (EglEntry::s_hModule != nullptr && EglEntry::s_eglLumIf.size != 0) Profile();
  }

  EglEntryThreadList& threads = EglEntry::s_threadList;
  void* const thread = CurrentThreadValue();
  // A failed insertion leaves the thread unregistered; it still gets the
  // table, but must not take the fast path (nothing keeps the table for it).
  const bool registered =
      threads.Search(thread) != nullptr || threads.InsertEntryAfterNode(threads.tail, thread) != nullptr;

  const bool loaded = EglEntry::s_eglLumIf.size != 0;
  if (registered && loaded) MarkThread(processId);

  EglEntry::s_eglLumIfMutex.Unlock();
  return loaded || whenUnloaded == WhenUnloaded::kTable ? &EglEntry::s_eglLumIf : nullptr;
}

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
//    marked; calls nested in a callout mark nothing.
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
LumEglInterface* EglEntry::getEglLumIfFuncs() { return lum_entry::Acquire(WhenUnloaded::kTable); }

void EglEntry::releaseEglLumIfThread() {
  if (!LockEntry()) {
    UnmarkThread();
    return;
  }
  if (State() == kInDriver) {
    s_eglLumIfMutex.Unlock();
    return;
  }
  s_threadList.SearchAndRemove(CurrentThreadValue());
  UnmarkThread();
  if (s_threadList.entryCount == 0) Unload();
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
    SetState(kClosed);
  }
  while (head != nullptr) DeleteEntry(head);
  if (entryList) EglEntry::s_eglLumIfMutex.Unlock();
}

void ValidateEglTypes() {}
