// The slot table as the interface contract gives it, written out by hand:
// every export's slot number, name, fallback value, result width and the
// width of each argument. Nothing here comes from LUM_EGL_ENTRY_LIST, so a
// row of the list that moved, a wrong fallback, or a result or argument of
// the wrong width (or a missing argument) disagrees with this table.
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

// The bytes of a result (0: none) and of each argument, one digit each, as
// the export is declared.
template <typename T>
constexpr uint32_t BytesOf() {
  if constexpr (std::is_void_v<T>) {
    return 0;
  } else {
    return sizeof(T);
  }
}
template <typename F>
struct Shape;
template <typename R, typename... A>
struct Shape<R (*)(A...)> {
  static constexpr uint32_t kResultBytes = BytesOf<R>();
  static constexpr char kArgBytes[] = {static_cast<char>('0' + sizeof(A))..., '\0'};
};

struct GoldenRow {
  uint32_t slot;
  const char* name;
  int64_t fallback;
  // Widths: 4 for 32-bit values (EGLint, EGLBoolean, EGLenum, the helpers'
  // 32-bit first arguments and codes), 8 for handles, pointers, EGLTimeKHR
  // and every argument the contract passes on whole.
  uint32_t resultBytes;
  const char* argBytes;
  uint32_t exportResultBytes;  // as declared
  const char* exportArgBytes;  // as declared
  uint32_t listSlot;    // LumEglSlot_<name>
  size_t tableOffset;   // offset of the table field named <name>
  const void* exportAddress;
  GoldenCall (*call)(uint32_t slot);
};

#define LUM_GOLDEN_ROW(slot, name, fallback, resultBytes, argBytes)                                  \
  GoldenRow {                                                                                       \
    slot, #name, fallback, resultBytes, argBytes, Shape<decltype(&name)>::kResultBytes,             \
        Shape<decltype(&name)>::kArgBytes, LumEglSlot_##name, offsetof(LumEglInterface, name),      \
        reinterpret_cast<const void*>(&name), &CallGolden<&name>                                    \
  }

// (slot, name, fallback, result bytes, argument bytes)
inline const GoldenRow kGoldenTable[] = {
    LUM_GOLDEN_ROW(0, eglGetError, 0x3001, 4, ""),
    LUM_GOLDEN_ROW(1, eglGetDisplay, kNull, 8, "8"),
    LUM_GOLDEN_ROW(2, eglInitialize, 0, 4, "888"),
    LUM_GOLDEN_ROW(3, eglTerminate, 0, 4, "8"),
    LUM_GOLDEN_ROW(4, eglQueryString, kNull, 8, "84"),
    LUM_GOLDEN_ROW(5, eglGetConfigs, 0, 4, "8848"),
    LUM_GOLDEN_ROW(6, eglChooseConfig, 0, 4, "88848"),
    LUM_GOLDEN_ROW(7, eglGetConfigAttrib, 0, 4, "8848"),
    LUM_GOLDEN_ROW(8, eglCreateWindowSurface, kNull, 8, "8888"),
    LUM_GOLDEN_ROW(9, eglCreatePbufferSurface, kNull, 8, "888"),
    LUM_GOLDEN_ROW(10, eglCreatePixmapSurface, kNull, 8, "8888"),
    LUM_GOLDEN_ROW(11, eglDestroySurface, 0, 4, "88"),
    LUM_GOLDEN_ROW(12, eglQuerySurface, 0, 4, "8848"),
    LUM_GOLDEN_ROW(13, eglBindAPI, 0, 4, "4"),
    LUM_GOLDEN_ROW(14, eglQueryAPI, 0, 4, ""),
    LUM_GOLDEN_ROW(15, eglWaitClient, 0, 4, ""),
    LUM_GOLDEN_ROW(16, eglReleaseThread, 0, 4, ""),
    LUM_GOLDEN_ROW(17, eglCreatePbufferFromClientBuffer, kNull, 8, "84888"),
    LUM_GOLDEN_ROW(18, eglSurfaceAttrib, 0, 4, "8844"),
    LUM_GOLDEN_ROW(19, eglBindTexImage, 0, 4, "884"),
    LUM_GOLDEN_ROW(20, eglReleaseTexImage, 0, 4, "884"),
    LUM_GOLDEN_ROW(21, eglSwapInterval, 0, 4, "84"),
    LUM_GOLDEN_ROW(22, eglCreateContext, kNull, 8, "8888"),
    LUM_GOLDEN_ROW(23, eglDestroyContext, 0, 4, "88"),
    LUM_GOLDEN_ROW(24, eglMakeCurrent, 0, 4, "8888"),
    LUM_GOLDEN_ROW(25, eglGetCurrentContext, kNull, 8, ""),
    LUM_GOLDEN_ROW(26, eglGetCurrentSurface, kNull, 8, "4"),
    LUM_GOLDEN_ROW(27, eglGetCurrentDisplay, kNull, 8, ""),
    LUM_GOLDEN_ROW(28, eglQueryContext, 0, 4, "8848"),
    LUM_GOLDEN_ROW(29, eglWaitGL, 0, 4, ""),
    LUM_GOLDEN_ROW(30, eglWaitNative, 0, 4, "4"),
    LUM_GOLDEN_ROW(31, eglSwapBuffers, 0, 4, "88"),
    LUM_GOLDEN_ROW(32, eglCopyBuffers, 0, 4, "888"),
    LUM_GOLDEN_ROW(33, eglGetProcAddress, kNull, 8, "8"),
    LUM_GOLDEN_ROW(34, InitClientCallback, 0, 4, "8"),
    LUM_GOLDEN_ROW(35, EglSubDriverHelperAllocateMemory, 0x3000, 4, "48888"),
    LUM_GOLDEN_ROW(36, EglSubDriverHelperFreeMemory, kNone, 0, "8"),
    LUM_GOLDEN_ROW(37, EglSubDriverHelperMapMemory, 0x3000, 4, "4888888"),
    LUM_GOLDEN_ROW(38, EglSubDriverHelperUnmapMemory, 0x3000, 4, "8"),
    LUM_GOLDEN_ROW(39, EglSubDriverHelperReadMemory, 0x3000, 4, "8888"),
    LUM_GOLDEN_ROW(40, EglSubDriverHelperRpcBlit, 0x3000, 4, "48888"),
    LUM_GOLDEN_ROW(41, EglSubDriverHelperAddFenceEvent, 0, 4, "48"),
    LUM_GOLDEN_ROW(42, EglSubDriverHelperGetValue, 0x3000, 4, "48"),
    LUM_GOLDEN_ROW(43, EglSubDriverHelperIsValidNativeInfo, 0x3000, 4, "8"),
    LUM_GOLDEN_ROW(44, EglSubDriverHelperWaitOnTimestamp, 0x3000, 4, "48"),
    LUM_GOLDEN_ROW(45, EglSubDriverHelperFlush, 0, 8, ""),  // the slot's result, passed back whole
    LUM_GOLDEN_ROW(46, EglSubDriverHelperIsValidContext, 0, 4, "8"),
    LUM_GOLDEN_ROW(47, EglSubDriverHelperCreateNativeFence, 0, 4, "88"),
    LUM_GOLDEN_ROW(48, EglSubDriverHelperDestroyNativeFence, kNone, 0, "8"),
    LUM_GOLDEN_ROW(49, EglSubDriverHelperWaitOnNativeFence, 0, 4, "88"),
    LUM_GOLDEN_ROW(50, EglSubDriverHelperInsertServerFence, 0, 4, "8"),
    LUM_GOLDEN_ROW(51, EglSubDriverHelperDupNativeFence, kNone, 0, "88"),
    LUM_GOLDEN_ROW(52, EglSubDriverHelperGetOptimalTavFormat, kNone, 0, "488"),
    LUM_GOLDEN_ROW(53, eglCreateImageKHR, kNull, 8, "88488"),
    LUM_GOLDEN_ROW(54, eglDestroyImageKHR, 0, 4, "88"),
    LUM_GOLDEN_ROW(55, eglQueryImageTAVR, 0, 4, "8888"),
    LUM_GOLDEN_ROW(56, eglQueryImage64TAVR, 0, 4, "8888"),
    LUM_GOLDEN_ROW(57, eglLockImageTAVR, 0, 4, "888"),
    LUM_GOLDEN_ROW(58, eglUnlockImageTAVR, 0, 4, "88"),
    LUM_GOLDEN_ROW(59, eglImageAcquireInternal, 0x300C, 4, "888"),
    LUM_GOLDEN_ROW(60, eglImageReleaseInternal, kNone, 0, "88"),
    LUM_GOLDEN_ROW(61, eglSetBlobCacheFuncsANDROID, kNone, 0, "888"),
    LUM_GOLDEN_ROW(62, eglCreateSyncKHR, kNull, 8, "848"),
    LUM_GOLDEN_ROW(63, eglCreateSync64KHR, kNull, 8, "848"),
    LUM_GOLDEN_ROW(64, eglDestroySyncKHR, 0, 4, "88"),
    LUM_GOLDEN_ROW(65, eglClientWaitSyncKHR, 0x30F5, 4, "8848"),
    LUM_GOLDEN_ROW(66, eglWaitSyncKHR, 0, 4, "884"),
    LUM_GOLDEN_ROW(67, eglSignalSyncKHR, 0, 4, "884"),
    LUM_GOLDEN_ROW(68, eglGetSyncAttribKHR, 0, 4, "8848"),
    LUM_GOLDEN_ROW(69, eglDupNativeFenceFDANDROID, -1, 4, "88"),
    LUM_GOLDEN_ROW(70, eglGetSyncObjFromEglSyncTAVR, 0, 4, "888"),
    LUM_GOLDEN_ROW(71, eglLockSurfaceKHR, 0, 4, "888"),
    LUM_GOLDEN_ROW(72, eglUnlockSurfaceKHR, 0, 4, "88"),
    LUM_GOLDEN_ROW(73, eglQuerySurface64KHR, 0, 4, "8848"),
    LUM_GOLDEN_ROW(74, eglGpuPerfHintTAVR, 0, 4, "888"),
    LUM_GOLDEN_ROW(75, eglSetDamageRegionKHR, 0, 4, "8884"),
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
