// The library's reads of g_lumDbgInfo.
//
// The driver library may change the record at any time from any thread.
// Each read is a relaxed atomic load of one field: the reader gets a whole
// value, old or new, and a use loads the field anew instead of keeping a
// copy. Nothing else is ordered by it, nor needs to be.
#pragma once

#include <cstdint>
#include <cstdio>

#include "lum_debug.h"

namespace lum_diagnostics {

inline FILE* DbgOutputFile() { return __atomic_load_n(&g_lumDbgInfo.outputFile, __ATOMIC_RELAXED); }
inline uint32_t DbgOutputMode() { return __atomic_load_n(&g_lumDbgInfo.outputMode, __ATOMIC_RELAXED); }
inline uint32_t DbgGroupMask() { return __atomic_load_n(&g_lumDbgInfo.groupMask, __ATOMIC_RELAXED); }
inline uint32_t DbgFlags() { return __atomic_load_n(&g_lumDbgInfo.debugFlags, __ATOMIC_RELAXED); }

}  // namespace lum_diagnostics
