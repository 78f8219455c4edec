// GL_KHR_debug support in the runtime: the library's own debug enumerations,
// their GL conversions, and LumProcessKHRPrint, the one entry through which
// the driver issues a debug message for a context.
//
// The context, its debug groups, its message ring and the settings belong to
// the driver (lum_driver.h). Delivery runs under the context's debugLock; the
// filter reads the group tables without a lock, so the driver must not change
// a context's groups while a message for it is being issued.
#pragma once

#include <cstdint>

#include "lum_bin_log_enums.h"
#include "lum_driver.h"
#include "lum_export.h"

// The binary log's "Khr Debug Source" and "Khr Debug Type" enumerations: the
// value names are the enumerators' own (lum_bin_log_enums.h).
enum LumKhrDebugSource : int32_t {
  LumDebugSourceDontCare = -1,  // GL_DONT_CARE in conversions
  LUM_BIN_LOG_KHR_DEBUG_SOURCE_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumDebugSourceCount = LUM_BIN_LOG_KHR_DEBUG_SOURCE_COUNT,
};

enum LumKhrDebugType : int32_t {
  LumDebugTypeDontCare = -1,  // GL_DONT_CARE in conversions
  LUM_BIN_LOG_KHR_DEBUG_TYPE_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumDebugTypeCount = LUM_BIN_LOG_KHR_DEBUG_TYPE_COUNT,
};
// The group tables and the ring hold these numbers.
static_assert(LumDebugSourceApi == 0 && LumDebugSourceThirdParty == 5 && LumDebugSourceCount == 6 &&
                  LumDebugTypeError == 0 && LumDebugTypePop == 8 && LumDebugTypeCount == 9,
              "KHR debug source and type numbers");

// The GL severity values themselves. Any other value is an unlisted
// severity: it has no bit in the filter masks.
enum LumKhrDebugSeverity : uint32_t {
  LumDebugSeverityNotification = 0x826B,  // mask bit 0
  LumDebugSeverityLow = 0x9148,           // mask bit 1
  LumDebugSeverityMedium = 0x9147,        // mask bit 2
  LumDebugSeverityHigh = 0x9146,          // mask bit 3
};

enum : uint32_t {
  LumKhrSeverityBitNotification = 0x1,
  LumKhrSeverityBitLow = 0x2,
  LumKhrSeverityBitMedium = 0x4,
  LumKhrSeverityBitHigh = 0x8,
};

// Ids listed for one source and type, each with its own severity mask.
struct LumKhrIdList {
  uint32_t count;
  const uint32_t* ids;              // `count` message ids
  const uint32_t* idSeverityMasks;  // parallel to `ids`
};

// The filter state of one debug group; the driver builds and owns it, and
// keeps the current (innermost) group at the front of debugGroups.
struct LumKhrDebugGroup {
  uint32_t driverWords[5];  // the driver's own; the filter does not read them
  uint32_t severityMasks[LumDebugSourceCount][LumDebugTypeCount];  // [source][type]
  LumKhrIdList idLists[LumDebugSourceCount][LumDebugTypeCount];    // [source][type]
};

// One slot of a context's message ring, allocated by the driver.
struct LumKhrLogEntry {
  char* message;     // khrMaxMessageLength bytes
  int32_t length;    // characters stored plus one for the terminator
  uint32_t id;
  uint32_t severity;  // GL value
  int32_t type;       // LumKhrDebugType
  int32_t source;     // LumKhrDebugSource
};

// GL_DONT_CARE gives -1; unknown values give API (source) and
// DEPRECATED_BEHAVIOR (type).
LUM_EXPORT LumKhrDebugSource GLToLumKHRDebugSource(uint32_t glSource);
LUM_EXPORT LumKhrDebugType GLToLumKHRDebugType(uint32_t glType);
// -1 and every value outside the tables give GL_DEBUG_SOURCE_API and
// GL_DEBUG_TYPE_ERROR.
LUM_EXPORT uint32_t LumToGLKHRDebugSource(LumKhrDebugSource source);
LUM_EXPORT uint32_t LumToGLKHRDebugType(LumKhrDebugType type);
// The source of a single debug group value (not a mask of several groups).
LUM_EXPORT uint32_t LumDebugGroupToGLKHRDebugSource(uint64_t group);

// Issues one debug message for `context` (null: nothing happens). A copy goes
// to the context's binary log first when that is on (logFlags bit 2 and
// g_lumDbgInfo.debugFlags 0x400), then the current group's filter decides,
// then under debugLock the message reaches debugCallback (GL values, the
// format text unexpanded, `length` or, for -1, the text's measured length)
// or, without a callback, the ring (formatted, cut to khrMaxMessageLength;
// a full ring discards the message). A source outside 0 to 5 or a type
// outside 0 to 8 has no place in the group tables: it is rejected whenever a
// filter applies, and delivered in mode 0 (the callback then sees
// GL_DEBUG_SOURCE_API or GL_DEBUG_TYPE_ERROR). Allocates nothing.
LUM_EXPORT void LumProcessKHRPrint(LumContext* context, LumKhrDebugSource source, LumKhrDebugType type,
                                   LumKhrDebugSeverity severity, uint32_t id, int32_t length, const char* format,
                                   ...);

static_assert(__builtin_offsetof(LumKhrIdList, count) == 0 && __builtin_offsetof(LumKhrIdList, ids) == 8 &&
                  __builtin_offsetof(LumKhrIdList, idSeverityMasks) == 16 && sizeof(LumKhrIdList) == 24,
              "LumKhrIdList layout");
static_assert(__builtin_offsetof(LumKhrDebugGroup, severityMasks) == 20 &&
                  __builtin_offsetof(LumKhrDebugGroup, idLists) == 240,
              "LumKhrDebugGroup layout");
static_assert(__builtin_offsetof(LumKhrLogEntry, message) == 0 && __builtin_offsetof(LumKhrLogEntry, length) == 8 &&
                  __builtin_offsetof(LumKhrLogEntry, id) == 12 && __builtin_offsetof(LumKhrLogEntry, severity) == 16 &&
                  __builtin_offsetof(LumKhrLogEntry, type) == 20 && __builtin_offsetof(LumKhrLogEntry, source) == 24 &&
                  sizeof(LumKhrLogEntry) == 32,
              "LumKhrLogEntry layout");
