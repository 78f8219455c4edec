// The slot table as the interface contract gives it, written out by hand:
// every export's slot number, name and fallback value. Nothing here comes
// from LUM_EGL_ENTRY_LIST, so a row of the list that moved, or a wrong
// fallback, disagrees with this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lum_egl_entry.h"
#include "tests/entry/entry_patterns.h"
#include "tests/entry/entry_table.h"

namespace lum_entry_test {

// Fallbacks: kNull for a handle or pointer, kNone for an export without a
// result; numbers as the contract writes them.
constexpr int64_t kNull = 0;
constexpr int64_t kNone = INT64_MIN;

// A result as a number: pointers by address, integers by value (so -1 is -1
// whatever the type's width).
template <typename T>
int64_t AsNumber(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<int64_t>(value);
  }
}

struct GoldenCall {
  bool hasResult;
  int64_t result;        // what the export returned
  int64_t driverAnswer;  // what a driver answering ResultBits(slot) would give through it
};

// Calls an export with the argument patterns of `slot`.
template <auto kExport>
GoldenCall CallGolden(uint32_t slot) {
  using Result = typename Signature<decltype(kExport)>::Result;
  if constexpr (std::is_void_v<Result>) {
    CallWithPattern(slot, kExport);
    return {false, kNone, kNone};
  } else {
    const Result result = CallWithPattern(slot, kExport);
    return {true, AsNumber(result), AsNumber(FromBits<Result>(ResultBits(slot)))};
  }
}

struct GoldenRow {
  uint32_t slot;
  const char* name;
  int64_t fallback;
  uint32_t listSlot;    // LumEglSlot_<name>
  size_t tableOffset;   // offset of the table field named <name>
  const void* exportAddress;
  GoldenCall (*call)(uint32_t slot);
};

#define LUM_GOLDEN_ROW(slot, name, fallback)                                                        \
  GoldenRow {                                                                                       \
    slot, #name, fallback, LumEglSlot_##name, offsetof(LumEglInterface, name),                      \
        reinterpret_cast<const void*>(&name), &CallGolden<&name>                                    \
  }

inline const GoldenRow kGoldenTable[] = {
    LUM_GOLDEN_ROW(0, eglGetError, 0x3001),
    LUM_GOLDEN_ROW(1, eglGetDisplay, kNull),
    LUM_GOLDEN_ROW(2, eglInitialize, 0),
    LUM_GOLDEN_ROW(3, eglTerminate, 0),
    LUM_GOLDEN_ROW(4, eglQueryString, kNull),
    LUM_GOLDEN_ROW(5, eglGetConfigs, 0),
    LUM_GOLDEN_ROW(6, eglChooseConfig, 0),
    LUM_GOLDEN_ROW(7, eglGetConfigAttrib, 0),
    LUM_GOLDEN_ROW(8, eglCreateWindowSurface, kNull),
    LUM_GOLDEN_ROW(9, eglCreatePbufferSurface, kNull),
    LUM_GOLDEN_ROW(10, eglCreatePixmapSurface, kNull),
    LUM_GOLDEN_ROW(11, eglDestroySurface, 0),
    LUM_GOLDEN_ROW(12, eglQuerySurface, 0),
    LUM_GOLDEN_ROW(13, eglBindAPI, 0),
    LUM_GOLDEN_ROW(14, eglQueryAPI, 0),
    LUM_GOLDEN_ROW(15, eglWaitClient, 0),
    LUM_GOLDEN_ROW(16, eglReleaseThread, 0),
    LUM_GOLDEN_ROW(17, eglCreatePbufferFromClientBuffer, kNull),
    LUM_GOLDEN_ROW(18, eglSurfaceAttrib, 0),
    LUM_GOLDEN_ROW(19, eglBindTexImage, 0),
    LUM_GOLDEN_ROW(20, eglReleaseTexImage, 0),
    LUM_GOLDEN_ROW(21, eglSwapInterval, 0),
    LUM_GOLDEN_ROW(22, eglCreateContext, kNull),
    LUM_GOLDEN_ROW(23, eglDestroyContext, 0),
    LUM_GOLDEN_ROW(24, eglMakeCurrent, 0),
    LUM_GOLDEN_ROW(25, eglGetCurrentContext, kNull),
    LUM_GOLDEN_ROW(26, eglGetCurrentSurface, kNull),
    LUM_GOLDEN_ROW(27, eglGetCurrentDisplay, kNull),
    LUM_GOLDEN_ROW(28, eglQueryContext, 0),
    LUM_GOLDEN_ROW(29, eglWaitGL, 0),
    LUM_GOLDEN_ROW(30, eglWaitNative, 0),
    LUM_GOLDEN_ROW(31, eglSwapBuffers, 0),
    LUM_GOLDEN_ROW(32, eglCopyBuffers, 0),
    LUM_GOLDEN_ROW(33, eglGetProcAddress, kNull),
    LUM_GOLDEN_ROW(34, InitClientCallback, 0),
    LUM_GOLDEN_ROW(35, EglSubDriverHelperAllocateMemory, 0x3000),
    LUM_GOLDEN_ROW(36, EglSubDriverHelperFreeMemory, kNone),
    LUM_GOLDEN_ROW(37, EglSubDriverHelperMapMemory, 0x3000),
    LUM_GOLDEN_ROW(38, EglSubDriverHelperUnmapMemory, 0x3000),
    LUM_GOLDEN_ROW(39, EglSubDriverHelperReadMemory, 0x3000),
    LUM_GOLDEN_ROW(40, EglSubDriverHelperRpcBlit, 0x3000),
    LUM_GOLDEN_ROW(41, EglSubDriverHelperAddFenceEvent, 0),
    LUM_GOLDEN_ROW(42, EglSubDriverHelperGetValue, 0x3000),
    LUM_GOLDEN_ROW(43, EglSubDriverHelperIsValidNativeInfo, 0x3000),
    LUM_GOLDEN_ROW(44, EglSubDriverHelperWaitOnTimestamp, 0x3000),
    LUM_GOLDEN_ROW(45, EglSubDriverHelperFlush, 0),
    LUM_GOLDEN_ROW(46, EglSubDriverHelperIsValidContext, 0),
    LUM_GOLDEN_ROW(47, EglSubDriverHelperCreateNativeFence, 0),
    LUM_GOLDEN_ROW(48, EglSubDriverHelperDestroyNativeFence, kNone),
    LUM_GOLDEN_ROW(49, EglSubDriverHelperWaitOnNativeFence, 0),
    LUM_GOLDEN_ROW(50, EglSubDriverHelperInsertServerFence, 0),
    LUM_GOLDEN_ROW(51, EglSubDriverHelperDupNativeFence, kNone),
    LUM_GOLDEN_ROW(52, EglSubDriverHelperGetOptimalTavFormat, kNone),
    LUM_GOLDEN_ROW(53, eglCreateImageKHR, kNull),
    LUM_GOLDEN_ROW(54, eglDestroyImageKHR, 0),
    LUM_GOLDEN_ROW(55, eglQueryImageTAVR, 0),
    LUM_GOLDEN_ROW(56, eglQueryImage64TAVR, 0),
    LUM_GOLDEN_ROW(57, eglLockImageTAVR, 0),
    LUM_GOLDEN_ROW(58, eglUnlockImageTAVR, 0),
    LUM_GOLDEN_ROW(59, eglImageAcquireInternal, 0x300C),
    LUM_GOLDEN_ROW(60, eglImageReleaseInternal, kNone),
    LUM_GOLDEN_ROW(61, eglSetBlobCacheFuncsANDROID, kNone),
    LUM_GOLDEN_ROW(62, eglCreateSyncKHR, kNull),
    LUM_GOLDEN_ROW(63, eglCreateSync64KHR, kNull),
    LUM_GOLDEN_ROW(64, eglDestroySyncKHR, 0),
    LUM_GOLDEN_ROW(65, eglClientWaitSyncKHR, 0x30F5),
    LUM_GOLDEN_ROW(66, eglWaitSyncKHR, 0),
    LUM_GOLDEN_ROW(67, eglSignalSyncKHR, 0),
    LUM_GOLDEN_ROW(68, eglGetSyncAttribKHR, 0),
    LUM_GOLDEN_ROW(69, eglDupNativeFenceFDANDROID, -1),
    LUM_GOLDEN_ROW(70, eglGetSyncObjFromEglSyncTAVR, 0),
    LUM_GOLDEN_ROW(71, eglLockSurfaceKHR, 0),
    LUM_GOLDEN_ROW(72, eglUnlockSurfaceKHR, 0),
    LUM_GOLDEN_ROW(73, eglQuerySurface64KHR, 0),
    LUM_GOLDEN_ROW(74, eglGpuPerfHintTAVR, 0),
    LUM_GOLDEN_ROW(75, eglSetDamageRegionKHR, 0),
};

#undef LUM_GOLDEN_ROW

}  // namespace lum_entry_test

#include <gtest/gtest.h>

namespace lum_entry_test {

// Calls every export and expects its fallback; the export of `driverSlot`
// (if any) must give the driver's answer instead.
inline void ExpectEveryExportFallsBack(int driverSlot = -1) {
  for (const GoldenRow& row : kGoldenTable) {
    SCOPED_TRACE(row.name);
    const GoldenCall call = row.call(row.slot);
    EXPECT_EQ(call.hasResult, row.fallback != kNone);
    if (!call.hasResult) continue;
    EXPECT_EQ(call.result, static_cast<int>(row.slot) == driverSlot ? call.driverAnswer : row.fallback);
  }
}

}  // namespace lum_entry_test
