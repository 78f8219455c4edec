// Records of the driver library that this library reads.
//
// The driver library allocates and owns every record here; this library only
// reads (and, for `logFlags` bit 2, writes) the fields declared below. Their
// placement is fixed by this header, which the driver compiles against: the
// fields this library uses come first, at the offsets pinned below, and the
// rest of each record is the driver's own. A record may be larger than
// declared here (the driver's fields follow); never copy one by value.
//
// Placement (bytes):
//   LumContext           0 device, 8 logFlags, 9 context flag byte (bit 0:
//                        khrSeverityDefaults), 16 binLog, 24 debugGroups
//                        (an embedded LumLinkedList, 40 bytes), 64
//                        debugCallback, 72 debugCallbackUserParam, 80
//                        debugLog, 88 debugLogWriteIndex, 92 debugLogCount,
//                        96 debugLock, 104.. reserved, 128.. the driver's
//   LumDevice            0 instance, 8.. the driver's
//   LumInstance          0 settings, 8.. the driver's
//   LumDriverSettings    0 binLogChunkSize, 4 khrFilterMode, 8
//                        khrLogCapacity, 12 khrMaxMessageLength, 16..
//                        reserved, 64.. the driver's
//   LumResource          0 gfxMemType, 4.. the driver's
//   LumFramebufferObject 0 name, 4.. the driver's
//   LumRenderingLayout   0 surfaces[10] (32 bytes each), 320
//                        depthSurfaceIndex, 324 stencilSurfaceIndex, 328
//                        surfaceCount, 332 activeSurfacesMask, 336.. the
//                        driver's
//   LumPuntHeuristics    0.. eight 32-bit counters and flags, 32.. the driver's
// The reserved words are zero in every record the driver makes; they are room
// for fields this library may come to read.
#pragma once

#include <cstdint>

#include "lum_export.h"
#include "lum_linked_list.h"
#include "lum_mutex.h"

class LumBinLog;
struct LumKhrLogEntry;

// The application's GL_KHR_debug callback: source, type, id, severity,
// length, message, user parameter (GLenum, GLenum, GLuint, GLenum, GLsizei,
// const GLchar*, const void*).
typedef void (*LumKhrDebugProc)(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length,
                                const char* message, const void* userParam);

struct LumDriverSettings {
  uint32_t binLogChunkSize;      // bytes per chunk of a binary log's bucket buffer
  uint32_t khrFilterMode;        // 0 no filtering, 1 listed ids only, else severity defaults
  uint32_t khrLogCapacity;       // slots of a context's KHR message ring
  int32_t khrMaxMessageLength;   // bytes of each ring slot's message buffer, terminator included
  uint32_t reserved[12];
};

struct LumInstance {
  LumDriverSettings* settings;
};

struct LumDevice {
  LumInstance* instance;
};

enum : uint8_t {
  LumContextLogFlagBinLog = 4u,  // logFlags: a binary log exists for this context
};

// The driver's context. debugLog, debugLogWriteIndex, debugLogCount and the
// callback fields are guarded by *debugLock (the driver's LumMutex).
struct LumContext {
  LumDevice* device;                  // path device -> instance -> settings
  uint8_t logFlags;                   // LumContextLogFlag*; bit 2 written by the binary log
  uint8_t khrSeverityDefaults : 1;    // severity masks give the default filter verdict
  uint8_t driverContextFlags : 7;     // the driver's
  uint8_t reserved0[6];
  LumBinLog* binLog;                  // valid while logFlags has LumContextLogFlagBinLog
  LumLinkedList debugGroups;          // data of the head entry: the current debug group
  LumKhrDebugProc debugCallback;      // may be null
  const void* debugCallbackUserParam; // passed back unchanged
  LumKhrLogEntry** debugLog;          // khrLogCapacity entries
  uint32_t debugLogWriteIndex;        // ring slot the next stored message fills
  uint32_t debugLogCount;             // stored messages not yet handed out
  LumMutex* debugLock;                // guards delivery; owned by the driver
  uint64_t reserved1[3];
};

struct LumResource {
  uint32_t gfxMemType;  // a value of the binary log's "Graphics Memory Type"
};

struct LumFramebufferObject {
  uint32_t name;  // the framebuffer object's API name
};

enum : uint32_t {
  LumRenderingLayoutMaxSurfaces = 10,  // eight colour attachments, depth and stencil
};

struct LumRenderingSurface {
  uint64_t gfxMem;        // GPU address of the surface
  uint32_t pixelFormat;
  uint32_t bpp;
  uint32_t pitch;
  uint32_t driverOwned[3];
};

struct LumRenderingLayout {
  LumRenderingSurface surfaces[LumRenderingLayoutMaxSurfaces];
  uint32_t depthSurfaceIndex;
  uint32_t stencilSurfaceIndex;
  uint32_t surfaceCount;        // entries of `surfaces` in use
  uint32_t activeSurfacesMask;  // bit i: surfaces[i] is active
};

enum : uint32_t {
  LumPuntFlagComputeShader = 1u << 0,
  LumPuntFlagTessellation = 1u << 1,
  LumPuntFlagGeometryShader = 1u << 2,
  LumPuntFlagTransformFeedback = 1u << 4,
  LumPuntFlagInlineBlit = 1u << 5,
};

struct LumPuntHeuristics {
  uint32_t puntFlags;  // LumPuntFlag*
  uint32_t accumulatedVertices;
  uint32_t accumulatedDraws;
  uint32_t driverOwned0;  // not read by this library
  uint32_t accumulatedInstances;
  uint32_t accumulatedTexturedVertices;
  uint32_t accumulatedTextureSampleInstructions;
  uint32_t accumulatedTextureSamplesInLoop;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(__builtin_offsetof(LumContext, device) == 0 && __builtin_offsetof(LumContext, logFlags) == 8 &&
                  __builtin_offsetof(LumContext, binLog) == 16 && __builtin_offsetof(LumContext, debugGroups) == 24 &&
                  __builtin_offsetof(LumContext, debugCallback) == 64 &&
                  __builtin_offsetof(LumContext, debugCallbackUserParam) == 72 &&
                  __builtin_offsetof(LumContext, debugLog) == 80 &&
                  __builtin_offsetof(LumContext, debugLogWriteIndex) == 88 &&
                  __builtin_offsetof(LumContext, debugLogCount) == 92 &&
                  __builtin_offsetof(LumContext, debugLock) == 96 && sizeof(LumContext) == 128,
              "LumContext layout");
#pragma GCC diagnostic pop
static_assert(__builtin_offsetof(LumDevice, instance) == 0 && __builtin_offsetof(LumInstance, settings) == 0,
              "settings path layout");
static_assert(__builtin_offsetof(LumDriverSettings, binLogChunkSize) == 0 &&
                  __builtin_offsetof(LumDriverSettings, khrFilterMode) == 4 &&
                  __builtin_offsetof(LumDriverSettings, khrLogCapacity) == 8 &&
                  __builtin_offsetof(LumDriverSettings, khrMaxMessageLength) == 12 &&
                  sizeof(LumDriverSettings) == 64,
              "LumDriverSettings layout");
static_assert(__builtin_offsetof(LumResource, gfxMemType) == 0 && __builtin_offsetof(LumFramebufferObject, name) == 0,
              "LumResource and LumFramebufferObject layout");
static_assert(__builtin_offsetof(LumRenderingSurface, gfxMem) == 0 &&
                  __builtin_offsetof(LumRenderingSurface, pixelFormat) == 8 &&
                  __builtin_offsetof(LumRenderingSurface, bpp) == 12 &&
                  __builtin_offsetof(LumRenderingSurface, pitch) == 16 && sizeof(LumRenderingSurface) == 32,
              "LumRenderingSurface layout");
static_assert(__builtin_offsetof(LumRenderingLayout, depthSurfaceIndex) == 320 &&
                  __builtin_offsetof(LumRenderingLayout, stencilSurfaceIndex) == 324 &&
                  __builtin_offsetof(LumRenderingLayout, surfaceCount) == 328 &&
                  __builtin_offsetof(LumRenderingLayout, activeSurfacesMask) == 332,
              "LumRenderingLayout layout");
static_assert(__builtin_offsetof(LumPuntHeuristics, accumulatedInstances) == 16 &&
                  __builtin_offsetof(LumPuntHeuristics, accumulatedTextureSamplesInLoop) == 28 &&
                  sizeof(LumPuntHeuristics) == 32,
              "LumPuntHeuristics layout");
