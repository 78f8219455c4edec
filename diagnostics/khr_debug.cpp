// GL_KHR_debug delivery: the GL conversions, the group filter and
// LumProcessKHRPrint.
//
// Nothing here allocates. The filter runs before debugLock is taken and
// reads the driver's group tables unlocked (the driver keeps them still
// while a message for the context is being issued); delivery to the callback
// or the ring runs under the lock, which is recursive, so a callback that
// issues further messages for the same context re-enters.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "lum_bin_log.h"
#include "lum_debug.h"
#include "lum_khr_debug.h"
#include "diagnostics/debug_info.h"
#include "diagnostics/format_text.h"

namespace {

// GL_KHR_debug values.
constexpr uint32_t kGlDontCare = 0x1100;
constexpr uint32_t kGlSources[LumDebugSourceCount] = {
    0x8246,  // GL_DEBUG_SOURCE_API
    0x8247,  // GL_DEBUG_SOURCE_WINDOW_SYSTEM
    0x824A,  // GL_DEBUG_SOURCE_APPLICATION
    0x8248,  // GL_DEBUG_SOURCE_SHADER_COMPILER
    0x824B,  // GL_DEBUG_SOURCE_OTHER
    0x8249,  // GL_DEBUG_SOURCE_THIRD_PARTY
};
constexpr uint32_t kGlTypes[LumDebugTypeCount] = {
    0x824C,  // GL_DEBUG_TYPE_ERROR
    0x824D,  // GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR
    0x824E,  // GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR
    0x824F,  // GL_DEBUG_TYPE_PORTABILITY
    0x8250,  // GL_DEBUG_TYPE_PERFORMANCE
    0x8251,  // GL_DEBUG_TYPE_OTHER
    0x8268,  // GL_DEBUG_TYPE_MARKER
    0x8269,  // GL_DEBUG_TYPE_PUSH_GROUP
    0x826A,  // GL_DEBUG_TYPE_POP_GROUP
};

// The severity's filter bit, 0 for an unlisted severity.
uint32_t SeverityBit(uint32_t severity) {
  switch (severity) {
    case LumDebugSeverityNotification:
      return LumKhrSeverityBitNotification;
    case LumDebugSeverityLow:
      return LumKhrSeverityBitLow;
    case LumDebugSeverityMedium:
      return LumKhrSeverityBitMedium;
    case LumDebugSeverityHigh:
      return LumKhrSeverityBitHigh;
    default:
      return 0;
  }
}

inline uint32_t ToGLSource(LumKhrDebugSource source) {
  const uint32_t s = static_cast<uint32_t>(source);
  return s < LumDebugSourceCount ? kGlSources[s] : kGlSources[LumDebugSourceApi];
}

inline uint32_t ToGLType(LumKhrDebugType type) {
  const uint32_t t = static_cast<uint32_t>(type);
  return t < LumDebugTypeCount ? kGlTypes[t] : kGlTypes[LumDebugTypeError];
}

// The filter of the context's current debug group (first entry of
// debugGroups) under a filter mode other than 0, which delivers everything.
bool Passes(const LumContext* context, uint32_t mode, LumKhrDebugSource source, LumKhrDebugType type, uint32_t severity,
            uint32_t id) {
  const LumListEntry* head = context->debugGroups.head;
  const LumKhrDebugGroup* group = head != nullptr ? static_cast<const LumKhrDebugGroup*>(head->data) : nullptr;
  if (group == nullptr) return false;
  // A source or type outside the group tables has no masks or ids to judge
  // it by: such a message is rejected whenever a filter applies (mode 0
  // still delivers it).
  if (static_cast<uint32_t>(source) >= LumDebugSourceCount || static_cast<uint32_t>(type) >= LumDebugTypeCount) {
    return false;
  }
  const uint32_t bit = SeverityBit(severity);
  bool verdict = false;
  if (context->khrSeverityDefaults && mode != 1) {
    verdict = bit == 0 || (group->severityMasks[source][type] & bit) != 0;
  }
  const LumKhrIdList& list = group->idLists[source][type];
  for (uint32_t k = 0; k < list.count; ++k) {
    if (list.ids[k] != id) continue;
    return bit == 0 ? verdict : (list.idSeverityMasks[k] & bit) != 0;
  }
  return verdict;
}

}  // namespace

LumKhrDebugSource GLToLumKHRDebugSource(uint32_t glSource) {
  if (glSource == kGlDontCare) return LumDebugSourceDontCare;
  for (int32_t s = LumDebugSourceEgl; s < LumDebugSourceCount; ++s) {
    if (kGlSources[s] == glSource) return static_cast<LumKhrDebugSource>(s);
  }
  return LumDebugSourceApi;
}

LumKhrDebugType GLToLumKHRDebugType(uint32_t glType) {
  if (glType == kGlDontCare) return LumDebugTypeDontCare;
  if (glType == kGlTypes[LumDebugTypeError]) return LumDebugTypeError;
  for (int32_t t = LumDebugTypeUndefined; t < LumDebugTypeCount; ++t) {
    if (kGlTypes[t] == glType) return static_cast<LumKhrDebugType>(t);
  }
  return LumDebugTypeDeprecated;
}

uint32_t LumToGLKHRDebugSource(LumKhrDebugSource source) { return ToGLSource(source); }

uint32_t LumToGLKHRDebugType(LumKhrDebugType type) { return ToGLType(type); }

uint32_t LumDebugGroupToGLKHRDebugSource(uint64_t group) {
  switch (group) {
    case 0x1:
    case 0x2:
    case 0x10:
    case 0x100:
    case 0x200:
    case 0x400:
    case 0x7FFFFFFF:
      return LumDebugSourceOther;
    case 0x8:
    case 0x40:
    case 0x80:
      return LumDebugSourceEgl;
    default:
      return LumDebugSourceApi;
  }
}

void LumProcessKHRPrint(LumContext* context, LumKhrDebugSource source, LumKhrDebugType type,
                        LumKhrDebugSeverity severity, uint32_t id, int32_t length, const char* format, ...) {
  if (context == nullptr) return;

  // The binary log gets every message, also those the filter drops.
  if ((context->logFlags & LumContextLogFlagBinLog) != 0 &&
      (lum_diagnostics::DbgFlags() & LumDbgFlagKhrToBinLog) != 0) {
    va_list args;
    va_start(args, format);
    context->binLog->KHRPrint(source, type, severity, format, args);
    va_end(args);
  }

  const LumDriverSettings* settings = context->device->instance->settings;
  // Mode 0 delivers everything after this one test.
  const uint32_t mode = settings->khrFilterMode;
  if (mode != 0 && !Passes(context, mode, source, type, severity, id)) return;

  LumMutex* lock = context->debugLock;
  lock->Lock();
  if (context->debugCallback != nullptr) {
    // The callback gets the format text itself, unexpanded.
    const int32_t callbackLength = length == -1 ? static_cast<int32_t>(strlen(format)) : length;
    context->debugCallback(ToGLSource(source), ToGLType(type), id, severity, callbackLength, format,
                           context->debugCallbackUserParam);
  } else if (context->debugLogCount < settings->khrLogCapacity) {
    // A full ring discards the message: stored ones are never overwritten.
    LumKhrLogEntry* entry = context->debugLog[context->debugLogWriteIndex];
    entry->source = source;
    entry->type = type;
    entry->severity = severity;
    entry->id = id;
    const int32_t size = settings->khrMaxMessageLength;
    va_list args;
    va_start(args, format);
    const int n = lum_diagnostics::FormatText(entry->message, static_cast<size_t>(size), format, args);
    va_end(args);
    // With the terminator; a text of `size` characters or more was cut to
    // fill the slot.
    entry->length = n < 0 ? 1 : (n < size ? n + 1 : size);
    context->debugLogWriteIndex = (context->debugLogWriteIndex + 1) % settings->khrLogCapacity;
    ++context->debugLogCount;
  }
  lock->Unlock();
}
