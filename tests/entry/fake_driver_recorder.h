// What the fake driver libraries report back to the test that loaded them.
//
// The recorder lives in the test executable (exported with ENABLE_EXPORTS)
// and a fake driver finds it with dlsym(RTLD_DEFAULT, ...) when it is mapped,
// so the records outlive the driver's unload and the test holds no handle
// that would keep the driver mapped. Every field is atomic: the stress test
// records from several threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "lum_egl_entry.h"

namespace lum_entry_test {

constexpr int kMaxSlotArgs = 8;

struct FakeDriverRecorder {
  // Driver library lifetime: constructor and destructor runs; `mapped` is 1
  // in between.
  std::atomic<int> constructed;
  std::atomic<int> destructed;
  std::atomic<int> mapped;
  // Slot calls currently running inside the driver.
  std::atomic<int> inFlight;
  // Slot calls that reached an unloaded driver, and unloads with calls still
  // running: never expected.
  std::atomic<int> violations;

  std::atomic<int> initLumCalls;
  std::atomic<uint32_t> sizeWordAtInitLum;
  std::atomic<uintptr_t> tableAtInitLum;
  std::atomic<int> initLumProfileCalls;
  std::atomic<uintptr_t> tableAtInitLumProfile;
  std::atomic<int> processAtInitLumProfile;
  std::atomic<int> slotsFilledAtInitLumProfile;

  // Calls back into EGL from a driver that re-enters (FAKE_DRIVER_REENTER):
  // the results of eglGetError in its constructor, in "InitLum", in
  // "InitLumProfile" and in its destructor, of eglCreateImageKHR (an empty
  // slot then) and of eglReleaseThread in "InitLum". Each of them also calls
  // eglReleaseThread.
  std::atomic<int32_t> nestedInConstructor;
  std::atomic<int32_t> nestedGetErrorInInitLum;
  std::atomic<uintptr_t> nestedCreateImageInInitLum;
  std::atomic<uint32_t> nestedReleaseInInitLum;
  std::atomic<int32_t> nestedGetErrorInInitLumProfile;
  std::atomic<int32_t> nestedInDestructor;
  // The child that "InitLum" forked (FAKE_DRIVER_FORK_IN_INIT), in the parent.
  std::atomic<int> forkedInInitLum;
  // Calls of the slots that "InitLumProfile" put in (FAKE_DRIVER_PROFILE_REPLACES).
  std::atomic<uint32_t> profiledSlotCalls[LumEglSlotCount];

  std::atomic<uint32_t> slotCalls[LumEglSlotCount];
  // 1 when every argument of the slot's last call had its pattern value
  // (checked on the driver side), else 0.
  std::atomic<uint32_t> slotArgsMatched[LumEglSlotCount];
  std::atomic<uint32_t> slotArgCount[LumEglSlotCount];
  std::atomic<uint64_t> slotArgs[LumEglSlotCount][kMaxSlotArgs];
};

}  // namespace lum_entry_test

extern "C" lum_entry_test::FakeDriverRecorder* LumFakeDriverRecorder();
