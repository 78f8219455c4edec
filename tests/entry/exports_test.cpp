// The forwarding exports: pass-through to their own slots, fallbacks, and
// eglReleaseThread.
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/driver_dir.h"
#include "tests/entry/entry_table.h"
#include "tests/entry/golden_table.h"

namespace lum_entry_test {
namespace {

bool TableIsZero() {
  static const unsigned char zero[sizeof(LumEglInterface)] = {};
  return memcmp(&EglEntry::s_eglLumIf, zero, sizeof(zero)) == 0;
}

// Every argument position gets its own value (64-bit values with a high
// half unlike the low one, so eglClientWaitSyncKHR's timeout and every
// pointer-sized helper argument must arrive whole, and the 32-bit first
// arguments of the helpers as their low half); the driver checks them, and
// every slot is reached by its own export exactly once.
TEST(EntryExports, EveryExportPassesItsArgumentsUnchangedToItsOwnSlot) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  ForEachExport([&](uint32_t slot, const char* name, auto fn, auto) {
    SCOPED_TRACE(name);
    using Sig = Signature<decltype(fn)>;
    using Result = typename Sig::Result;
    const uint32_t callsBefore = recorder.slotCalls[slot].load();
    if constexpr (std::is_void_v<Result>) {
      CallWithPattern(slot, fn);
    } else {
      EXPECT_EQ(ToBits(CallWithPattern(slot, fn)), ToBits(FromBits<Result>(ResultBits(slot))));
    }
    ASSERT_EQ(recorder.slotCalls[slot].load(), callsBefore + 1);
    EXPECT_EQ(recorder.slotArgCount[slot].load(), Sig::kArity);
    EXPECT_EQ(recorder.slotArgsMatched[slot].load(), 1u);
    for (size_t position = 0; position < Sig::kArity; ++position) {
      EXPECT_EQ(recorder.slotArgs[slot][position].load(), Sig::ExpectedArg(slot, position))
          << "argument " << position;
    }
  });
  for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
    EXPECT_EQ(recorder.slotCalls[slot].load(), 1u) << "slot " << slot;
  }
}

// The slot list, the table layout and the exports against the hand-written
// table: every row in slot order, at its place in the table, under its
// number in the slot enumeration, with the result and arguments the
// contract gives it.
TEST(EntryExports, TheSlotListMatchesTheGoldenTable) {
  ASSERT_EQ(std::size(kGoldenTable), size_t{LumEglSlotCount});
  for (size_t i = 0; i < std::size(kGoldenTable); ++i) {
    const GoldenRow& row = kGoldenTable[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.slot, i);
    EXPECT_EQ(row.listSlot, row.slot);
    EXPECT_EQ(row.tableOffset, 8 + 8 * size_t{row.slot});
    EXPECT_EQ(row.exportResultBytes, row.resultBytes);
    EXPECT_STREQ(row.exportArgBytes, row.argBytes);
  }
}

// A driver that fills the table by byte offset alone and records the index
// of the slot it was called through: each export reaches exactly the slot
// the golden table gives it, and returns what that slot answered.
TEST(EntryExports, EveryExportCallsThroughItsGoldenSlot) {
  DriverDir dir(LUM_SLOT_INDEX_DRIVER);
  FakeDriverRecorder& recorder = Recorder();
  for (const GoldenRow& row : kGoldenTable) {
    SCOPED_TRACE(row.name);
    uint32_t before[LumEglSlotCount];
    for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) before[slot] = recorder.slotCalls[slot].load();
    const GoldenCall call = row.call(row.slot);
    for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
      EXPECT_EQ(recorder.slotCalls[slot].load(), before[slot] + (slot == row.slot ? 1 : 0)) << "slot " << slot;
    }
    if (call.hasResult) EXPECT_EQ(call.result, call.driverAnswer);
  }
  EXPECT_GE(recorder.initLumCalls.load(), 1);
}

TEST(EntryExports, WithoutDriverEveryExportReturnsItsFallback) {
  DriverDir dir;
  ExpectEveryExportFallsBack();
  EXPECT_TRUE(TableIsZero());
}

// Null slots (InitClientCallback's slot 34 among them) give the fallback;
// the one filled slot answers.
TEST(EntryExports, ADriverThatFillsOnlySlot31AnswersOnlyThere) {
  DriverDir dir(LUM_FAKE_DRIVER_SLOT31);
  const EGLDisplay display = reinterpret_cast<EGLDisplay>(0x10);
  const EGLSurface surface = reinterpret_cast<EGLSurface>(0x20);
  EXPECT_EQ(eglSwapBuffers(display, surface), FromBits<EGLBoolean>(ResultBits(LumEglSlot_eglSwapBuffers)));
  EXPECT_EQ(eglMakeCurrent(display, surface, surface, EGL_NO_CONTEXT), EGL_FALSE);
  EXPECT_EQ(InitClientCallback(&dir), 0);
  ExpectEveryExportFallsBack(LumEglSlot_eglSwapBuffers);
  EXPECT_EQ(Recorder().slotCalls[LumEglSlot_eglSwapBuffers].load(), 2u);
}

TEST(EntryExports, ReleaseThreadWithAnEmptySlotReturnsFalseAndStillUnregisters) {
  DriverDir dir(LUM_FAKE_DRIVER_SLOT31);
  eglSwapBuffers(EGL_NO_DISPLAY, EGL_NO_SURFACE);
  ASSERT_EQ(EglEntry::s_threadList.entryCount, 1u);
  EXPECT_EQ(eglReleaseThread(), EGL_FALSE);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_TRUE(TableIsZero());
  EXPECT_EQ(Recorder().mapped.load(), 0);
}

// Without an earlier call the thread is registered (loading the driver),
// the slot runs, and the thread is removed again; being the last, it
// unloads the driver.
TEST(EntryExports, ReleaseThreadAsTheFirstCallLoadsCallsItsSlotAndUnloads) {
  DriverDir dir(LUM_FAKE_DRIVER_FULL);
  FakeDriverRecorder& recorder = Recorder();
  EXPECT_EQ(eglReleaseThread(), FromBits<EGLBoolean>(ResultBits(LumEglSlot_eglReleaseThread)));
  EXPECT_EQ(recorder.initLumCalls.load(), 1);
  EXPECT_EQ(recorder.slotCalls[LumEglSlot_eglReleaseThread].load(), 1u);
  EXPECT_EQ(EglEntry::s_threadList.entryCount, 0u);
  EXPECT_TRUE(TableIsZero());
  EXPECT_EQ(recorder.mapped.load(), 0);
}

}  // namespace
}  // namespace lum_entry_test
