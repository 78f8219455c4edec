// A fake driver library, built several times with different definitions:
//   FAKE_DRIVER_ONLY_SLOT=n      "InitLum" fills only slot n (default: all 76)
//   FAKE_DRIVER_FIRST_SLOTS=n    "InitLum" fills only slots 0 to n - 1
//   FAKE_DRIVER_INIT_RESULT=r    "InitLum" returns r (default 1)
//   FAKE_DRIVER_NO_INIT_LUM      no "InitLum" at all
//   FAKE_DRIVER_PROFILE          also exports "InitLumProfile"
//   FAKE_DRIVER_RECORDING=0      slots return at once and record nothing
//   FAKE_DRIVER_PROFILE_REPLACES "InitLumProfile" (implies FAKE_DRIVER_PROFILE)
//                                replaces every slot with a function that
//                                answers ProfiledResultBits
//   FAKE_DRIVER_REENTER          its constructor, "InitLum" (half way
//                                through filling the table), "InitLumProfile"
//                                and its destructor call EGL
//   FAKE_DRIVER_FORK_IN_INIT     "InitLum" forks; both sides go on loading
// Every slot function checks its arguments against the shared patterns,
// records them in the test's recorder and returns its slot's distinct result.
#include <dlfcn.h>
#include <unistd.h>

#include <tuple>
#include <type_traits>

#include "lum_egl_entry.h"
#include "tests/entry/entry_patterns.h"
#include "tests/entry/fake_driver_recorder.h"

#ifndef FAKE_DRIVER_INIT_RESULT
#define FAKE_DRIVER_INIT_RESULT 1
#endif
#ifndef FAKE_DRIVER_RECORDING
#define FAKE_DRIVER_RECORDING 1
#endif

#if defined(FAKE_DRIVER_PROFILE_REPLACES) && !defined(FAKE_DRIVER_PROFILE)
#define FAKE_DRIVER_PROFILE 1
#endif

#define FAKE_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using lum_entry_test::FakeDriverRecorder;

FakeDriverRecorder* g_recorder;  // set once when the driver is mapped

#if defined(FAKE_DRIVER_REENTER)
// The exports of the library that loaded this driver, found at run time.
template <typename F>
F Export(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
// Looked up while mapping, not from the destructor, which runs inside the
// linker's unload.
int32_t (*g_eglGetError)();
uint32_t (*g_eglReleaseThread)();
int32_t CallEglGetError() { return g_eglGetError(); }
uint32_t CallEglReleaseThread() { return g_eglReleaseThread(); }
#endif

#if FAKE_DRIVER_RECORDING
__attribute__((constructor)) void OnMapped() {
  auto instance = reinterpret_cast<FakeDriverRecorder* (*)()>(dlsym(RTLD_DEFAULT, "LumFakeDriverRecorder"));
  g_recorder = instance != nullptr ? instance() : nullptr;
  if (g_recorder == nullptr) return;
  g_recorder->constructed.fetch_add(1);
  g_recorder->mapped.store(1);
#if defined(FAKE_DRIVER_REENTER)
  g_eglGetError = Export<int32_t (*)()>("eglGetError");
  g_eglReleaseThread = Export<uint32_t (*)()>("eglReleaseThread");
  // Run by the linker while the loader maps this library.
  g_recorder->nestedInConstructor.store(CallEglGetError());
  CallEglReleaseThread();
#endif
}

__attribute__((destructor)) void OnUnmapped() {
  if (g_recorder == nullptr) return;
#if defined(FAKE_DRIVER_REENTER)
  // Run by the linker while the loader unmaps this library.
  g_recorder->nestedInDestructor.store(CallEglGetError());
  CallEglReleaseThread();
#endif
  g_recorder->mapped.store(0);
  if (g_recorder->inFlight.load() != 0) g_recorder->violations.fetch_add(1);
  g_recorder->destructed.fetch_add(1);
}

template <typename T>
void RecordArg(FakeDriverRecorder* recorder, uint32_t slot, uint32_t position, T value, bool* matched) {
  const uint64_t bits = lum_entry_test::ToBits(value);
  if (bits != lum_entry_test::ExpectedArgBits<T>(slot, position)) *matched = false;
  if (position < lum_entry_test::kMaxSlotArgs) recorder->slotArgs[slot][position].store(bits, std::memory_order_relaxed);
}
#endif

template <typename R, typename... A>
R FakeSlot(uint32_t slot, std::tuple<A...> args) {
#if FAKE_DRIVER_RECORDING
  if (FakeDriverRecorder* recorder = g_recorder) {
    recorder->inFlight.fetch_add(1);
    if (recorder->mapped.load() != 1) recorder->violations.fetch_add(1);
    bool matched = true;
    std::apply(
        [&](A... values) {
          uint32_t position = 0;
          (RecordArg(recorder, slot, position++, values, &matched), ...);
          (void)position;
        },
        args);
    recorder->slotArgCount[slot].store(sizeof...(A), std::memory_order_relaxed);
    recorder->slotArgsMatched[slot].store(matched ? 1 : 0, std::memory_order_relaxed);
    recorder->slotCalls[slot].fetch_add(1);
    recorder->inFlight.fetch_sub(1);
  }
#else
  (void)args;
#endif
  if constexpr (!std::is_void_v<R>) return lum_entry_test::FromBits<R>(lum_entry_test::ResultBits(slot));
}

#define FAKE_DRIVER_SLOT_FUNCTION(kind, result, name, params, args, fallback) \
  result Fake_##name params { return FakeSlot<result>(LumEglSlot_##name, std::make_tuple args); }
LUM_EGL_ENTRY_LIST(FAKE_DRIVER_SLOT_FUNCTION)
#undef FAKE_DRIVER_SLOT_FUNCTION

#if defined(FAKE_DRIVER_PROFILE_REPLACES)
template <typename R>
R ProfiledSlot(uint32_t slot) {
  if (g_recorder != nullptr) g_recorder->profiledSlotCalls[slot].fetch_add(1);
  if constexpr (!std::is_void_v<R>) return lum_entry_test::FromBits<R>(lum_entry_test::ProfiledResultBits(slot));
}
#define FAKE_DRIVER_PROFILED_FUNCTION(kind, result, name, params, args, fallback) \
  result Profiled_##name params { return ProfiledSlot<result>(LumEglSlot_##name); }
LUM_EGL_ENTRY_LIST(FAKE_DRIVER_PROFILED_FUNCTION)
#undef FAKE_DRIVER_PROFILED_FUNCTION
#endif

[[maybe_unused]] bool FillsSlot(uint32_t slot) {
#if defined(FAKE_DRIVER_ONLY_SLOT)
  return slot == FAKE_DRIVER_ONLY_SLOT;
#elif defined(FAKE_DRIVER_FIRST_SLOTS)
  return slot < FAKE_DRIVER_FIRST_SLOTS;
#else
  (void)slot;
  return true;
#endif
}

}  // namespace

#if !defined(FAKE_DRIVER_NO_INIT_LUM)
FAKE_DRIVER_EXPORT int32_t InitLum(LumEglInterface* table) {
  if (g_recorder != nullptr) {
    g_recorder->sizeWordAtInitLum.store(table->size);
    g_recorder->tableAtInitLum.store(reinterpret_cast<uintptr_t>(table));
    g_recorder->initLumCalls.fetch_add(1);
  }
#if defined(FAKE_DRIVER_REENTER)
  // The first half of the table, then calls back into EGL: slot 0 is
  // filled, slot 53 not yet.
#define FAKE_DRIVER_FILL_SLOT(kind, result, name, params, args, fallback) \
  if (LumEglSlot_##name < 38) table->name = &Fake_##name;
  LUM_EGL_ENTRY_LIST(FAKE_DRIVER_FILL_SLOT)
#undef FAKE_DRIVER_FILL_SLOT
  if (g_recorder != nullptr) {
    g_recorder->nestedGetErrorInInitLum.store(CallEglGetError());
    g_recorder->nestedCreateImageInInitLum.store(reinterpret_cast<uintptr_t>(
        Export<void* (*)(void*, void*, uint32_t, void*, const int32_t*)>("eglCreateImageKHR")(
            nullptr, nullptr, 0, nullptr, nullptr)));
    g_recorder->nestedReleaseInInitLum.store(CallEglReleaseThread());
  }
#endif
#if defined(FAKE_DRIVER_FORK_IN_INIT)
  const pid_t child = fork();
  if (child > 0 && g_recorder != nullptr) g_recorder->forkedInInitLum.store(child);
#endif
#define FAKE_DRIVER_FILL_SLOT(kind, result, name, params, args, fallback) \
  if (FillsSlot(LumEglSlot_##name)) table->name = &Fake_##name;
  LUM_EGL_ENTRY_LIST(FAKE_DRIVER_FILL_SLOT)
#undef FAKE_DRIVER_FILL_SLOT
  return FAKE_DRIVER_INIT_RESULT;
}
#endif

#if defined(FAKE_DRIVER_PROFILE)
FAKE_DRIVER_EXPORT int32_t InitLumProfile(LumEglInterface* table) {
  if (g_recorder != nullptr) {
    g_recorder->tableAtInitLumProfile.store(reinterpret_cast<uintptr_t>(table));
    g_recorder->processAtInitLumProfile.store(getpid());
    int filled = 0;
#define FAKE_DRIVER_COUNT_SLOT(kind, result, name, params, args, fallback) filled += table->name != nullptr;
    LUM_EGL_ENTRY_LIST(FAKE_DRIVER_COUNT_SLOT)
#undef FAKE_DRIVER_COUNT_SLOT
    g_recorder->slotsFilledAtInitLumProfile.store(filled);
    g_recorder->initLumProfileCalls.fetch_add(1);
#if defined(FAKE_DRIVER_REENTER)
    g_recorder->nestedGetErrorInInitLumProfile.store(CallEglGetError());
    CallEglReleaseThread();
#endif
  }
#if defined(FAKE_DRIVER_PROFILE_REPLACES)
#define FAKE_DRIVER_REPLACE_SLOT(kind, result, name, params, args, fallback) table->name = &Profiled_##name;
  LUM_EGL_ENTRY_LIST(FAKE_DRIVER_REPLACE_SLOT)
#undef FAKE_DRIVER_REPLACE_SLOT
#endif
  return 7;  // ignored by the loader
}
#endif
