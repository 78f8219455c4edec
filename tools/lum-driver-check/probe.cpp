#include "tools/lum-driver-check/probe.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumcheck {
namespace {

constexpr size_t kTextBytes = 4096;
constexpr unsigned kMaxOrigins = 64;
constexpr size_t kOriginBytes = 512;

// The record the child fills and the parent reads. Plain bytes only: it
// lives in a shared anonymous mapping.
struct Shared {
  volatile Stage stage;
  volatile uint8_t finished;
  uint8_t libraryLoaded, libraryTable, driverLoaded;
  uint8_t initLumFound, initLumCalled, initLumReturned;
  uint8_t profileFound, profileReturned;
  int32_t initLumResult;
  uint8_t slotFilled[LumEglSlotCount];
  SlotChange profileChange[LumEglSlotCount];
  char libraryError[kTextBytes];
  char libraryPath[kOriginBytes];
  char driverError[kTextBytes];
  uint32_t originCount;
  char origins[kMaxOrigins][kOriginBytes];
  // Followed by one ImportState and one origin index (uint16_t) per import.
};

void Copy(char* out, size_t size, const char* text) {
  if (text == nullptr) text = "";
  strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

// The one with the same base address, or a new entry (the last one takes
// the overflow).
uint16_t OriginIndex(Shared* shared, const Dl_info& info) {
  const char* name = info.dli_fname != nullptr ? info.dli_fname : "(unknown object)";
  for (uint32_t i = 0; i < shared->originCount; ++i) {
    if (strncmp(shared->origins[i], name, kOriginBytes - 1) == 0) return static_cast<uint16_t>(i);
  }
  if (shared->originCount == kMaxOrigins) return kMaxOrigins - 1;
  Copy(shared->origins[shared->originCount], kOriginBytes, name);
  return static_cast<uint16_t>(shared->originCount++);
}

// Whether `name` is one of the library's exports: defined in the library
// object itself, not only reachable through it.
bool ExportedBy(void* library, const void* libraryBase, const char* name) {
  if (library == nullptr) return false;
  void* address = dlsym(library, name);
  Dl_info info;
  return address != nullptr && dladdr(address, &info) != 0 && info.dli_fbase == libraryBase;
}

[[noreturn]] void Child(const ProbeRequest& request, Shared* shared, ImportState* states, uint16_t* origins) {
  // Whatever the driver prints goes to standard error, so that the tool's
  // standard output (its report, or JSON) stays clean.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  // A group of its own, so that a timeout also ends what the driver started.
  setpgid(0, 0);

  shared->stage = Stage::kLoadLibrary;
  void* library = dlopen(request.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  const void* libraryBase = nullptr;
  if (library == nullptr) {
    Copy(shared->libraryError, kTextBytes, dlerror());
  } else {
    shared->libraryLoaded = 1;
    Dl_info info;
    void* probe = dlsym(library, "eglGetError");
    if (probe != nullptr && dladdr(probe, &info) != 0) {
      libraryBase = info.dli_fbase;
      Copy(shared->libraryPath, kOriginBytes, info.dli_fname);
    }
  }

  // As the library maps its driver: immediate binding, local scope.
  shared->stage = Stage::kLoadDriver;
  void* driver = dlopen(request.driver.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr) {
    Copy(shared->driverError, kTextBytes, dlerror());
  } else {
    shared->driverLoaded = 1;
  }

  // Where each import binds. Loaded, the driver's own scope answers; not
  // loaded, its needed libraries are asked one by one (and the library).
  shared->stage = Stage::kResolveImports;
  std::vector<void*> scope;
  if (driver != nullptr) {
    scope.push_back(driver);
  } else {
    if (library != nullptr) scope.push_back(library);
    for (const std::string& name : request.needed) {
      void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
      if (handle != nullptr) scope.push_back(handle);
    }
  }
  for (size_t i = 0; i < request.imports.size(); ++i) {
    const char* name = request.imports[i].c_str();
    void* address = nullptr;
    for (void* handle : scope) {
      address = dlsym(handle, name);
      if (address != nullptr) break;
    }
    Dl_info info;
    if (address == nullptr) {
      states[i] = ImportState::kUnresolved;
    } else if (dladdr(address, &info) == 0) {
      states[i] = ImportState::kFromOther;  // thread-local data, for one
      origins[i] = UINT16_MAX;
    } else if (libraryBase != nullptr && info.dli_fbase == libraryBase) {
      states[i] = ImportState::kFromLibrary;
    } else if (ExportedBy(library, libraryBase, name) && strstr(info.dli_fname, "LUMEGL") != nullptr) {
      states[i] = ImportState::kOtherCopy;
      origins[i] = OriginIndex(shared, info);
    } else {
      states[i] = ImportState::kFromOther;
      origins[i] = OriginIndex(shared, info);
    }
  }

  if (driver != nullptr) {
    auto initLum = reinterpret_cast<LumInitLumFunc>(dlsym(driver, "InitLum"));
    auto initLumProfile = reinterpret_cast<LumInitLumProfileFunc>(dlsym(driver, "InitLumProfile"));
    shared->initLumFound = initLum != nullptr;
    shared->profileFound = initLumProfile != nullptr;
    // The library's own table, as its loader passes it: a driver may check
    // that it runs on the copy that loads it.
    LumEglInterface own = {};
    LumEglInterface* table = &own;
    if (library != nullptr) {
      auto* libraryTable = static_cast<LumEglInterface*>(dlsym(library, "_ZN8EglEntry10s_eglLumIfE"));
      if (libraryTable != nullptr) {
        table = libraryTable;
        shared->libraryTable = 1;
      }
    }
    if (initLum != nullptr) {
      shared->stage = Stage::kInitLum;
      memset(static_cast<void*>(table), 0, sizeof(*table));
      table->size = sizeof(LumEglInterface);
      shared->initLumCalled = 1;
      shared->initLumResult = initLum(table);
      shared->initLumReturned = 1;
      void* const* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(table) + 8);
      for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) shared->slotFilled[slot] = slots[slot] != nullptr;
      // The library runs it at the first call of a process that finds the
      // table's size word set: the loading call's when "InitLum" succeeded,
      // the next call's when it failed (the failed call recorded no process).
      if (initLumProfile != nullptr) {
        shared->stage = Stage::kInitLumProfile;
        void* before[LumEglSlotCount];
        memcpy(before, slots, sizeof(before));
        initLumProfile(table);
        shared->profileReturned = 1;
        for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
          if (slots[slot] == before[slot]) continue;
          shared->profileChange[slot] = before[slot] == nullptr ? SlotChange::kFilled
                                        : slots[slot] == nullptr ? SlotChange::kCleared
                                                                 : SlotChange::kReplaced;
        }
      }
    }
  }
  shared->stage = Stage::kDone;
  shared->finished = 1;
  fflush(nullptr);
  // No exit handlers: the driver and the library stay as they are.
  _exit(0);
}

}  // namespace

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::kStart:
      return "starting";
    case Stage::kLoadLibrary:
      return "loading the library";
    case Stage::kLoadDriver:
      return "loading the driver (its constructors run here)";
    case Stage::kResolveImports:
      return "looking up the driver's imports";
    case Stage::kInitLum:
      return "in \"InitLum\"";
    case Stage::kInitLumProfile:
      return "in \"InitLumProfile\"";
    case Stage::kDone:
      return "done";
  }
  return "?";
}

ProbeResult RunProbe(const ProbeRequest& request) {
  ProbeResult result;
  const size_t count = request.imports.size();
  const size_t bytes = sizeof(Shared) + count * (sizeof(ImportState) + sizeof(uint16_t));
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    result.childError = std::string("cannot map the shared record: ") + strerror(errno);
    return result;
  }
  auto* shared = static_cast<Shared*>(mapping);
  auto* origins = reinterpret_cast<uint16_t*>(shared + 1);
  auto* states = reinterpret_cast<ImportState*>(origins + count);

  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    result.childError = std::string("cannot start the child process: ") + strerror(errno);
    munmap(mapping, bytes);
    return result;
  }
  if (child == 0) Child(request, shared, states, origins);

  // Wait, at most the timeout; then the child and whatever it started go.
  int status = 0;
  const timespec pause = {0, 10 * 1000 * 1000};
  bool ended = false;
  for (unsigned ticks = 0; ticks < request.timeoutSeconds * 100u; ++ticks) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    nanosleep(&pause, nullptr);
  }
  if (!ended) {
    result.timedOut = true;
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  } else if (WIFSIGNALED(status)) {
    result.exitSignal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }

  result.stage = shared->stage;
  result.finished = shared->finished != 0 && !result.timedOut;
  result.libraryLoaded = shared->libraryLoaded;
  result.libraryError = shared->libraryError;
  result.libraryPath = shared->libraryPath;
  result.libraryTable = shared->libraryTable;
  result.driverLoaded = shared->driverLoaded;
  result.driverError = shared->driverError;
  result.initLumFound = shared->initLumFound;
  result.initLumCalled = shared->initLumCalled;
  result.initLumReturned = shared->initLumReturned;
  result.initLumResult = shared->initLumResult;
  result.profileFound = shared->profileFound;
  result.profileReturned = shared->profileReturned;
  for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
    result.slotFilled[slot] = shared->slotFilled[slot];
    // A child that died in "InitLumProfile" leaves the changes unknown.
    result.profileChange[slot] = result.profileReturned ? shared->profileChange[slot] : SlotChange::kNone;
    const SlotChange change = result.profileChange[slot];
    result.slotFinal[slot] =
        change == SlotChange::kNone ? result.slotFilled[slot] : change != SlotChange::kCleared;
  }
  result.imports.assign(states, states + count);
  const uint32_t originCount = shared->originCount < kMaxOrigins ? shared->originCount : kMaxOrigins;
  result.importOrigins.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const bool named = states[i] == ImportState::kFromOther || states[i] == ImportState::kOtherCopy;
    if (named && origins[i] < originCount) {
      result.importOrigins[i] =
          std::string(shared->origins[origins[i]], strnlen(shared->origins[origins[i]], kOriginBytes));
    }
  }
  munmap(mapping, bytes);
  return result;
}

}  // namespace lumcheck
