// The driver's context records.
//
// Each EGL context the system creates for a program gets a HostContext: a
// LumContext (the fields the library reads) followed by the driver's own.
// It carries
//  - its debug groups, a LumLinkedList whose head entry is the current
//    group (one default group that lets every message through),
//  - its KHR message ring, handed out through glGetDebugMessageLogKHR,
//  - its debug lock, which also serialises every write to its binary log,
//  - its binary log, when the "debug.lum.binlog" property is on: a
//    "SubmitConfig" at creation, "DriverFlow" lines for context and surface
//    creation, destruction and make-current, "Swap" and "EndFrame" for each
//    eglSwapBuffers, a "Flush" for eglWaitClient and eglWaitGL, and a copy of
//    each KHR message.
//
// Lifetime follows EGL's: a destroyed (or terminated) context that is still
// current to a thread lives on until no thread has it current. The set of
// records is guarded by the state lock; lock order is state lock, then a
// context's debug lock. A context created while the driver was short of
// memory has no record and is passed through without bookkeeping.
#include <string.h>

#include <atomic>
#include <new>

#include "recording.h"
#include "lum_bin_log.h"
#include "lum_khr_debug.h"
#include "lum_memory.h"
#include "lum_os_utils.h"

namespace host_driver {

__thread ThreadRecords t_thread;
std::atomic<uint32_t> g_liveGeneration;

namespace {

struct DriverState {
  LumMutex* lock;
  LumLinkedList contexts;  // HostContext*; guarded by lock
  LumDevice device;        // the path device -> instance -> settings
  LumInstance instance;
  LumDriverSettings settings;
  LumLinkedList windows;  // EGLSurface of the live window surfaces; guarded by lock
  bool binaryLogs;
  uint32_t gmemBytes;     // binning budget of every context
  uint32_t binningDraws;
  uint32_t generation;  // tells this state's thread records from an earlier one's
};

// Null before "InitLum" and after the unload handler: every hook then does
// nothing, so calls during process exit still forward safely.
std::atomic<DriverState*> g_state;

// This thread's records (recording.h); valid while their generation is
// the live state's: a state ended by the last eglReleaseThread leaves other
// threads' records behind when the program keeps the driver mapped.
uint32_t g_generations;  // states made by this mapping of the driver

constexpr uint32_t kRingCapacity = 64;
constexpr int32_t kMaxMessageLength = 256;
constexpr uint32_t kBinLogChunkSize = 4096;
// A mobile GPU's tile memory, and the draws below which a pass renders direct.
constexpr uint32_t kDefaultGmemBytes = 1024 * 1024;
constexpr uint32_t kDefaultBinningDraws = 4;

DriverState* State() { return g_state.load(std::memory_order_acquire); }

// This thread's current context record, null without state.
HostContext* Current() {
  DriverState* state = State();
  return state != nullptr && t_thread.generation == state->generation ? t_thread.current : nullptr;
}

void SetCurrent(DriverState* state, HostContext* context) {
  t_thread.current = context;
  t_thread.recording = context != nullptr && context->binLog != nullptr ? context : nullptr;
  t_thread.generation = state != nullptr ? state->generation : 0;
}

template <typename T>
T* MakeRecord() {
  void* memory = LumCalloc(sizeof(T), LumAllocZeroFill, LumMemTypeDefault);
  return memory != nullptr ? new (memory) T() : nullptr;
}

template <typename T>
void FreeRecord(T* record) {
  record->~T();
  LumFree(record, 0);
}

// One binary-log line, under the context's lock.
template <typename... A>
void Flow(HostContext* context, const char* format, A... args) {
  if (context->binLog == nullptr) return;
  context->debugLock->Lock();
  context->binLog->DriverFlow(format, args...);
  context->debugLock->Unlock();
}

// The ring: capacity pointers, then the entries, then their buffers.
bool MakeRing(HostContext* context) {
  const uint64_t bytes = kRingCapacity * (sizeof(LumKhrLogEntry*) + sizeof(LumKhrLogEntry) + kMaxMessageLength);
  auto* storage = static_cast<char*>(LumCalloc(bytes, LumAllocZeroFill, LumMemTypeDefault));
  if (storage == nullptr) return false;
  auto** slots = reinterpret_cast<LumKhrLogEntry**>(storage);
  auto* entries = reinterpret_cast<LumKhrLogEntry*>(storage + kRingCapacity * sizeof(LumKhrLogEntry*));
  char* buffers = reinterpret_cast<char*>(entries + kRingCapacity);
  for (uint32_t i = 0; i < kRingCapacity; ++i) {
    slots[i] = &entries[i];
    entries[i].message = buffers + i * kMaxMessageLength;
  }
  context->ringStorage = storage;
  context->debugLog = slots;
  return true;
}

// A group that lets every message through, for filter modes that look.
bool PushDefaultGroup(HostContext* context) {
  auto* group = static_cast<LumKhrDebugGroup*>(LumCalloc(sizeof(LumKhrDebugGroup), LumAllocZeroFill,
                                                         LumMemTypeDefault));
  if (group == nullptr) return false;
  for (auto& row : group->severityMasks) {
    for (auto& mask : row) mask = 0xF;
  }
  if (context->debugGroups.InsertEntryAfterNode(nullptr, group) == nullptr) {
    LumFree(group, 0);
    return false;
  }
  return true;
}

void EndRecord(HostContext* context) {
  if (context->binLog != nullptr) {
    // Work after the last flush still ends as a pass, so that every bucket
    // the log started is whole.
    RecorderReset(context);
    context->binLog->Destroy(context);
  }
  RecorderEnd(context);
  context->binLog = nullptr;
  while (context->debugGroups.head != nullptr) {
    LumFree(context->debugGroups.head->data, 0);
    context->debugGroups.DeleteEntry(context->debugGroups.head);
  }
  if (context->debugLock != nullptr) context->debugLock->Destroy();
  LumFree(context->ringStorage, 0);
  FreeRecord(context);
}

HostContext* MakeContextRecord(DriverState* state, EGLDisplay display, EGLContext handle) {
  HostContext* context = MakeRecord<HostContext>();
  if (context == nullptr) return nullptr;
  context->device = &state->device;
  context->display = display;
  context->handle = handle;
  context->debugLock = LumMutex::Create(LumMutexLevelNone, 0);
  if (context->debugLock == nullptr || !MakeRing(context) || !PushDefaultGroup(context)) {
    EndRecord(context);
    return nullptr;
  }
  if (state->binaryLogs) {
    // Null when the log file cannot be made; the context works without it.
    context->binLog = LumBinLog::Create(context);
  }
  return context;
}

// Caller holds the state lock.
HostContext* Find(DriverState* state, EGLContext handle) {
  for (LumListEntry* entry = state->contexts.head; entry != nullptr; entry = entry->next) {
    auto* context = static_cast<HostContext*>(entry->data);
    if (context->handle == handle && !context->destroyPending) return context;
  }
  return nullptr;
}

// Caller holds the state lock.
void EndIfUnused(DriverState* state, HostContext* context) {
  if (!context->destroyPending || context->currentThreads != 0) return;
  state->contexts.SearchAndRemove(context);
  EndRecord(context);
}

}  // namespace

bool CreateState(bool binaryLogs) {
  if (State() != nullptr) return true;  // mapped again without an unload in between
  DriverState* state = MakeRecord<DriverState>();
  if (state == nullptr) return false;
  state->lock = LumMutex::Create(LumMutexLevelNone, 0);
  if (state->lock == nullptr) {
    FreeRecord(state);
    return false;
  }
  state->device.instance = &state->instance;
  state->instance.settings = &state->settings;
  state->settings.binLogChunkSize = kBinLogChunkSize;
  state->settings.khrFilterMode = 0;
  state->settings.khrLogCapacity = kRingCapacity;
  state->settings.khrMaxMessageLength = kMaxMessageLength;
  state->binaryLogs = binaryLogs;
  state->gmemBytes = PropertyGetUint("debug.lum.gmem", kDefaultGmemBytes);
  state->binningDraws = PropertyGetUint("debug.lum.binning.draws", kDefaultBinningDraws);
  state->generation = ++g_generations;
  g_state.store(state, std::memory_order_release);
  g_liveGeneration.store(state->generation, std::memory_order_release);
  return true;
}

void DestroyState() {
  DriverState* state = g_state.exchange(nullptr, std::memory_order_acq_rel);
  if (state == nullptr) return;
  g_liveGeneration.store(0, std::memory_order_release);
  state->lock->Lock();
  while (state->contexts.head != nullptr) {
    auto* context = static_cast<HostContext*>(state->contexts.head->data);
    state->contexts.DeleteEntry(state->contexts.head);
    EndRecord(context);
  }
  state->lock->Unlock();
  state->lock->Destroy();
  FreeRecord(state);
  SetCurrent(nullptr, nullptr);
}

void RenewStateLockAfterFork() {
  DriverState* state = State();
  if (state == nullptr) return;
  // The old locks may be held by threads that did not come along; they are
  // left as they are, not destroyed.
  if (LumMutex* lock = LumMutex::Create(LumMutexLevelNone, 0)) state->lock = lock;
  for (LumListEntry* entry = state->contexts.head; entry != nullptr; entry = entry->next) {
    auto* context = static_cast<HostContext*>(entry->data);
    if (LumMutex* lock = LumMutex::Create(LumMutexLevelNone, 0)) context->debugLock = lock;
  }
}

void OnContextCreated(EGLDisplay display, EGLConfig config, EGLContext shared, EGLContext handle) {
  DriverState* state = State();
  if (state == nullptr) return;
  HostContext* context = MakeContextRecord(state, display, handle);
  if (context == nullptr) return;
  if (context->binLog != nullptr) {
    // Timestamps in nanoseconds, one bin per submission, binning in a pass
    // of its own (the recorded model; the system renders straight).
    context->binLog->SubmitConfig(1, 1, 1);
    context->binLog->DriverFlow("eglCreateContext context %p display %p config %p share %p", handle, display,
                                config, shared);
  }
  RecorderStart(context, state->gmemBytes, state->binningDraws);
  state->lock->Lock();
  if (state->contexts.InsertEntryAfterNode(state->contexts.tail, context) == nullptr) {
    state->lock->Unlock();
    EndRecord(context);
    return;
  }
  state->lock->Unlock();
}

void OnContextDestroyed(EGLDisplay display, EGLContext handle) {
  DriverState* state = State();
  if (state == nullptr) return;
  state->lock->Lock();
  if (HostContext* context = Find(state, handle)) {
    Flow(context, "eglDestroyContext context %p", handle);
    context->destroyPending = true;
    EndIfUnused(state, context);
  }
  state->lock->Unlock();
}

void OnMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext handle) {
  t_thread.handle = handle;
  DriverState* state = State();
  if (state == nullptr) {
    SetCurrent(nullptr, nullptr);
    return;
  }
  state->lock->Lock();
  HostContext* previous = Current();
  HostContext* next = handle == EGL_NO_CONTEXT ? nullptr : Find(state, handle);
  if (previous != next) {
    if (next != nullptr) ++next->currentThreads;
    if (previous != nullptr) {
      // Its pass ends while this thread still has it current: the record
      // may be freed just below when it was destroyed meanwhile.
      if (previous->binLog != nullptr) {
        previous->debugLock->Lock();
        RecorderReset(previous);
        previous->debugLock->Unlock();
      }
      Flow(previous, "eglMakeCurrent context %p no longer current on thread %d", previous->handle,
           LumOsUtils::GetThreadID());
      --previous->currentThreads;
      EndIfUnused(state, previous);
    }
  }
  if (next != nullptr) {
    Flow(next, "eglMakeCurrent context %p draw %p read %p on thread %d", handle, draw, read,
         LumOsUtils::GetThreadID());
    if (next->binLog != nullptr) {
      const bool window = state->windows.Search(draw) != nullptr;
      next->debugLock->Lock();
      RecorderMadeCurrent(next, display, draw, window);
      next->debugLock->Unlock();
    }
  }
  SetCurrent(state, next);
  state->lock->Unlock();
}

void OnThreadReleased() { OnMakeCurrent(EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

void OnTerminate(EGLDisplay display) {
  DriverState* state = State();
  if (state == nullptr) return;
  state->lock->Lock();
  LumListEntry* entry = state->contexts.head;
  while (entry != nullptr) {
    auto* context = static_cast<HostContext*>(entry->data);
    entry = entry->next;
    if (context->display != display || context->destroyPending) continue;
    Flow(context, "eglTerminate display %p ends context %p", display, context->handle);
    context->destroyPending = true;
    EndIfUnused(state, context);
  }
  state->lock->Unlock();
}

void OnSurfaceEvent(EGLDisplay display, const char* what, EGLSurface surface) {
  DriverState* state = State();
  if (state == nullptr) return;
  // A surface belongs to the display, not to a context: the line goes to
  // the log of every context of the display that exists at this moment.
  state->lock->Lock();
  for (LumListEntry* entry = state->contexts.head; entry != nullptr; entry = entry->next) {
    auto* context = static_cast<HostContext*>(entry->data);
    if (context->display == display && !context->destroyPending) Flow(context, "%s surface %p", what, surface);
  }
  if (strcmp(what, "eglCreateWindowSurface") == 0) {
    state->windows.InsertEntryAfterNode(nullptr, surface);
  } else if (strcmp(what, "eglDestroySurface") == 0) {
    state->windows.SearchAndRemove(surface);
  }
  state->lock->Unlock();
}

void OnSwap() {
  Recording r;
  if (!r) return;
  RecorderSwap(r.context());
  r.log()->Swap(r->frame);
  r.log()->EndFrame(r->frame);
  ++r->frame;
}

void OnWait() {
  Recording r;
  if (r) r.log()->Flush(LumFlushReasonAPI);
}

const char* ErrorName(EGLint error) {
  switch (error) {
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "an EGL error";
  }
}

void OnFailure(const char* function, EGLint error) {
  // The message goes to the context current on the failing thread; with none
  // there is no message log to receive it.
  HostContext* context = Current();
  if (context == nullptr) return;
  // Formatted here, so that a debug callback (which gets the text as passed)
  // and the ring see the same words; the text holds no '%'.
  char text[128];
  LumOsUtils::Snprintf(text, sizeof text, "%s failed: %s (0x%04X)", function, ErrorName(error),
                       static_cast<unsigned>(error));
  // The binary-log copy is written outside LumProcessKHRPrint's own locking:
  // the context's lock (recursive) keeps it apart from the driver's lines.
  context->debugLock->Lock();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  LumProcessKHRPrint(context, LumDebugSourceEgl, LumDebugTypeError, LumDebugSeverityHigh, static_cast<uint32_t>(error),
                     -1, text);
#pragma GCC diagnostic pop
  context->debugLock->Unlock();
}

int32_t IsDriverContext(EGLContext handle) {
  DriverState* state = State();
  if (state == nullptr || handle == EGL_NO_CONTEXT) return 0;
  state->lock->Lock();
  const bool found = Find(state, handle) != nullptr;
  state->lock->Unlock();
  return found ? 1 : 0;
}

namespace {

// glGetDebugMessageLogKHR: the current context's ring first, oldest message
// first, then the system GL's own messages with what room is left.
GLuint HostGetDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types, GLuint* ids,
                              GLenum* severities, GLsizei* lengths, GLchar* messageLog) {
  HostContext* context = Current();
  GLuint taken = 0;
  GLsizei used = 0;
  if (context != nullptr) {
    context->debugLock->Lock();
    while (taken < count && context->debugLogCount > 0) {
      const uint32_t slot = (context->debugLogWriteIndex + kRingCapacity - context->debugLogCount) % kRingCapacity;
      const LumKhrLogEntry* entry = context->debugLog[slot];
      if (messageLog != nullptr) {
        if (bufSize < 0 || entry->length > bufSize - used) break;
        memcpy(messageLog + used, entry->message, static_cast<size_t>(entry->length));
      }
      if (sources != nullptr) sources[taken] = LumToGLKHRDebugSource(static_cast<LumKhrDebugSource>(entry->source));
      if (types != nullptr) types[taken] = LumToGLKHRDebugType(static_cast<LumKhrDebugType>(entry->type));
      if (ids != nullptr) ids[taken] = entry->id;
      if (severities != nullptr) severities[taken] = entry->severity;
      if (lengths != nullptr) lengths[taken] = entry->length;
      used += entry->length;
      --context->debugLogCount;
      ++taken;
    }
    context->debugLock->Unlock();
  }
  if (taken == count || t_thread.handle == EGL_NO_CONTEXT) return taken;
  auto system = reinterpret_cast<PFNGLGETDEBUGMESSAGELOGKHRPROC>(g_systemGlGetDebugMessageLog);
  if (system == nullptr) return taken;
  auto offset = [taken](auto* array) { return array != nullptr ? array + taken : nullptr; };
  return taken + system(count - taken, messageLog != nullptr ? bufSize - used : bufSize, offset(sources),
                        offset(types), offset(ids), offset(severities), offset(lengths),
                        messageLog != nullptr ? messageLog + used : nullptr);
}

// glDebugMessageCallbackKHR: the callback receives the driver's messages of
// the current context and, registered with the system GL too, its messages.
void HostDebugMessageCallback(GLDEBUGPROCKHR callback, const void* userParam) {
  HostContext* context = Current();
  if (context != nullptr) {
    context->debugLock->Lock();
    context->debugCallback = reinterpret_cast<LumKhrDebugProc>(callback);
    context->debugCallbackUserParam = userParam;
    context->debugLock->Unlock();
  }
  auto system = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(g_systemGlDebugMessageCallback);
  if (system != nullptr && t_thread.handle != EGL_NO_CONTEXT) system(callback, userParam);
}

}  // namespace

void* DebugEntryPoint(const char* name) {
  if (strcmp(name, "glGetDebugMessageLogKHR") == 0) return reinterpret_cast<void*>(&HostGetDebugMessageLog);
  if (strcmp(name, "glDebugMessageCallbackKHR") == 0) return reinterpret_cast<void*>(&HostDebugMessageCallback);
  return nullptr;
}

}  // namespace host_driver
