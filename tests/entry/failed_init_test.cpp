// A failed "InitLum" as README "Writing a driver" and lum_egl_entry.h tell
// it: a driver that fills some slots and returns 0 gets the fallback at the
// EGL call that loaded it, and its own functions at every later call, on
// any thread, with "InitLumProfile" run at the first of them.
#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/driver_dir.h"
#include "tests/entry/golden_table.h"
#include "tests/entry/worker_thread.h"

namespace lum_entry_test {
namespace {

// fake_driver_five_then_fails fills slots 0 to 4: eglGetError,
// eglGetDisplay, eglInitialize, eglTerminate and eglQueryString.
constexpr uint32_t kFilledSlots = 5;

const GoldenRow& Row(uint32_t slot) { return kGoldenTable[slot]; }

TEST(EntryFailedInitLum, TheLoadingCallGetsItsFallbackLaterCallsTheSlotsInitLumFilled) {
  DriverDir dir(LUM_FAKE_DRIVER_FIVE_THEN_FAILS);
  FakeDriverRecorder& recorder = Recorder();

  // The loading call: eglGetDisplay, filled, still answers its fallback.
  const GoldenCall loading = Row(LumEglSlot_eglGetDisplay).call(LumEglSlot_eglGetDisplay);
  EXPECT_EQ(loading.result, Row(LumEglSlot_eglGetDisplay).fallback);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglGetDisplay].load(), 0u);
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 0);

  // Every later call: the five filled slots reach the driver, the others
  // answer their fallbacks; nothing loads again. eglReleaseThread would end
  // this thread's use of the driver: it comes last.
  for (const GoldenRow& row : kGoldenTable) {
    if (row.slot == LumEglSlot_eglReleaseThread) continue;
    SCOPED_TRACE(row.name);
    const GoldenCall call = row.call(row.slot);
    const bool filled = row.slot < kFilledSlots;
    EXPECT_EQ(recorder.slotCalls[row.slot].load(), filled ? 1u : 0u);
    if (call.hasResult) EXPECT_EQ(call.result, filled ? call.driverAnswer : row.fallback);
  }
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  // Run at the second call, with the table as "InitLum" left it.
  EXPECT_EQ(recorder.initLumProfileCalls.load(), 1);
  EXPECT_EQ(recorder.slotsFilledAtInitLumProfile.load(), static_cast<int>(kFilledSlots));

  // Another thread's first call, too.
  WorkerThread other;
  EGLint otherError = 0;
  other.Run([&] { otherError = eglGetError(); });
  EXPECT_EQ(otherError, FromBits<EGLint>(ResultBits(LumEglSlot_eglGetError)));
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglGetError].load(), 2u);
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
}

}  // namespace
}  // namespace lum_entry_test
