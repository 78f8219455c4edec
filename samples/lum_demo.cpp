// lum_demo: loads libLUMEGL_talven.so with dlopen and uses its runtime the
// way the driver library does, through the exported (mangled) names only:
// a pooled list sorted with a comparison, a mutex, and a debug line written
// in file mode through g_lumDbgInfo.
//
//   lum_demo [path/to/libLUMEGL_talven.so]
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lum_debug.h"
#include "lum_linked_list.h"
#include "lum_mutex.h"

namespace {

// Member functions are called as plain functions whose first argument is the
// object, as the platform's C++ calling convention passes `this`.
struct Runtime {
  void* (*calloc)(uint64_t, uint32_t, LumMemType);
  void (*free)(void*, uint32_t);
  void (*listConstruct)(LumLinkedList*);
  void (*listDestruct)(LumLinkedList*);
  void* (*listInsertAfter)(LumLinkedList*, void*, void*);
  void (*listSort)(LumLinkedList*, int (*)(void*, void*));
  LumMutex* (*mutexCreate)(LumMutexLevel, int);
  void (*mutexLock)(LumMutex*);
  void (*mutexUnlock)(LumMutex*);
  void (*mutexDestroy)(LumMutex*);
  void (*mutexAddUser)(LumMutex*);
  void (*mutexDropUser)(LumMutex*);
  LumDbgInfo* dbgInfo;
  void (*dbgOutput)(const char*, ...);
  int32_t (*processId)();
};

template <typename T>
bool Bind(void* library, const char* symbol, T* out) {
  *out = reinterpret_cast<T>(dlsym(library, symbol));
  if (*out == nullptr) std::fprintf(stderr, "lum_demo: missing export %s\n", symbol);
  return *out != nullptr;
}

bool BindRuntime(void* library, Runtime* rt) {
  return Bind(library, "_Z9LumCallocmj10LumMemType", &rt->calloc) &&
         Bind(library, "_Z7LumFreePvj", &rt->free) &&
         Bind(library, "_ZN13LumLinkedListC1Ev", &rt->listConstruct) &&
         Bind(library, "_ZN13LumLinkedListD1Ev", &rt->listDestruct) &&
         Bind(library, "_ZN13LumLinkedList20InsertEntryAfterNodeEPvS0_", &rt->listInsertAfter) &&
         Bind(library, "_ZN13LumLinkedList4SortEPFiPvS0_E", &rt->listSort) &&
         Bind(library, "_ZN8LumMutex6CreateE13LumMutexLeveli", &rt->mutexCreate) &&
         Bind(library, "_ZN8LumMutex4LockEv", &rt->mutexLock) &&
         Bind(library, "_ZN8LumMutex6UnlockEv", &rt->mutexUnlock) &&
         Bind(library, "_ZN8LumMutex7DestroyEv", &rt->mutexDestroy) &&
         Bind(library, "_ZN8LumMutex18IncContentionCountEv", &rt->mutexAddUser) &&
         Bind(library, "_ZN8LumMutex18DecContentionCountEv", &rt->mutexDropUser) &&
         Bind(library, "g_lumDbgInfo", &rt->dbgInfo) &&
         Bind(library, "_Z15LumDbgOutputMsgPKcz", &rt->dbgOutput) &&
         Bind(library, "_ZN10LumOsUtils12GetProcessIDEv", &rt->processId);
}

// Ascending by value: 1 puts the first value's entry first.
int Ascending(void* a, void* b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? 1 : 0;
}

void PrintList(const char* label, const LumLinkedList* list) {
  std::printf("%s (%u entries):", label, list->entryCount);
  for (const LumListEntry* e = list->head; e != nullptr; e = e->next) {
    std::printf(" %lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e->data)));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libLUMEGL_talven.so";
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "lum_demo: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  std::printf("loaded %s\n", path);
  Runtime rt;
  if (!BindRuntime(library, &rt)) return 1;
  std::printf("process %d, as the library sees it\n", rt.processId());

  // A list lives in a zero-filled LumCalloc block, as in a driver record.
  auto* list = static_cast<LumLinkedList*>(rt.calloc(sizeof(LumLinkedList), 1, LumMemTypeDefault));
  if (list == nullptr) return 1;
  rt.listConstruct(list);
  const uintptr_t values[] = {42, 7, 19, 3, 88, 19, 56};
  for (uintptr_t v : values) {
    if (rt.listInsertAfter(list, list->tail, reinterpret_cast<void*>(v)) == nullptr) return 1;
  }
  PrintList("list as inserted", list);
  std::printf("one entry group of %u holds them: %s\n", static_cast<unsigned>(LumListGroupEntryCount),
              list->head->group == list->tail->group ? "yes" : "no");
  rt.listSort(list, Ascending);
  PrintList("list sorted", list);
  std::printf("tail holds %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list->tail->data)));

  // A gated mutex with one user takes no OS lock; with two it does.
  LumMutex* mutex = rt.mutexCreate(LumMutexLevelEntry, 1);
  if (mutex == nullptr) return 1;
  rt.mutexLock(mutex);
  std::printf("gated mutex, one user: lockDepth %u after Lock\n", mutex->lockDepth);
  rt.mutexUnlock(mutex);
  rt.mutexAddUser(mutex);
  rt.mutexAddUser(mutex);
  rt.mutexLock(mutex);
  std::printf("gated mutex, two users: lockDepth %u after Lock\n", mutex->lockDepth);
  rt.mutexUnlock(mutex);
  rt.mutexDropUser(mutex);
  rt.mutexDropUser(mutex);
  rt.mutexDestroy(mutex);

  // File mode: the debug line goes to the stream the "driver" set.
  char* text = nullptr;
  size_t length = 0;
  FILE* sink = open_memstream(&text, &length);
  if (sink == nullptr) return 1;
  rt.dbgInfo->outputFile = sink;
  rt.dbgInfo->outputMode = LumDbgOutputModeFile;
  rt.dbgOutput("demo: %u entries sorted, smallest %lu", list->entryCount,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(list->head->data)));
  rt.dbgInfo->outputMode = LumDbgOutputModeLog;
  rt.dbgInfo->outputFile = nullptr;
  std::fclose(sink);
  std::printf("debug file received: %s", text);
  std::free(text);

  rt.listDestruct(list);
  rt.free(list, 18);
  dlclose(library);
  std::printf("done\n");
  return 0;
}
