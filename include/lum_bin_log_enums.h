// Numbers of the binary log's enumerations, for the values a driver passes
// to LumBinLog and reads back from lum-binlog ("Flush Reason=Swap" is
// LumFlushReasonSwap, 1).
//
// Generated from binlog/schema.h, the one place the names and numbers live,
// by tools/update-binlog-enums: do not edit. The library's build checks every
// row against the schema. An enumerator is its type's prefix and the log's
// name with spaces and dashes taken out, each word capitalised; the log's
// name is in the comment where it differs.
#pragma once

#include <cstdint>

// A row: X(enumerator, number).
#define LUM_BIN_LOG_ENUMERATOR(name, number) name = number,

// "Flush Reason": LumBinLog::Flush.
#define LUM_BIN_LOG_FLUSH_REASON_VALUES(X) \
  X(LumFlushReasonAPI, 0) \
  X(LumFlushReasonSwap, 1) \
  X(LumFlushReasonOutOfSpace, 2) \
  X(LumFlushReasonOutOfChunkedPoolSpace, 3) \
  X(LumFlushReasonCmdMgrDestroy, 4) \
  X(LumFlushReasonFboChanged, 5) \
  X(LumFlushReasonBltDependency, 6) \
  X(LumFlushReasonSubmitOnDraw, 7) \
  X(LumFlushReasonINVALID, 8) \
  X(LumFlushReasonWaitForTimestamp, 9) \
  X(LumFlushReasonDebug, 10) \
  X(LumFlushReasonGlFinish, 11) \
  X(LumFlushReasonQueryGetData, 12) \
  X(LumFlushReasonPerfMonitorGetData, 13) \
  X(LumFlushReasonOutOfBuckets, 14) \
  X(LumFlushReasonSubmitOnDispatch, 15) \
  X(LumFlushReasonUpdateSync, 16) \
  X(LumFlushReasonMapRead, 17) \
  X(LumFlushReasonFboDestroy, 18) \
  X(LumFlushReasonGfxMemDestroy, 19) \
  X(LumFlushReasonSyncOpCreate, 20) \
  X(LumFlushReasonStartOfTiledRender, 21) \
  X(LumFlushReasonEndOfTiledRender, 22) \
  X(LumFlushReasonHwDecompress, 23) \
  X(LumFlushReasonSettingChange, 24) \
  X(LumFlushReasonSyncOpWait, 25) \
  X(LumFlushReasonDO_NOT_USE, 26)
#define LUM_BIN_LOG_FLUSH_REASON_COUNT 27
enum LumFlushReason : uint32_t {
  LUM_BIN_LOG_FLUSH_REASON_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumFlushReasonCount = 27,
};

// "Render Mode": LumBinLog::BucketProcessingStart's renderMode.
#define LUM_BIN_LOG_RENDER_MODE_VALUES(X) \
  X(LumRenderModeDirect, 0) \
  X(LumRenderModeHwVizBinning, 1) \
  X(LumRenderModeBinning, 2)
#define LUM_BIN_LOG_RENDER_MODE_COUNT 3
enum LumRenderMode : uint32_t {
  LUM_BIN_LOG_RENDER_MODE_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumRenderModeCount = 3,
};

// "Render Mode Reason": LumBinLog::BucketProcessingStart's renderModeReason.
#define LUM_BIN_LOG_RENDER_MODE_REASON_VALUES(X) \
  X(LumRenderModeReasonDefault, 0) \
  X(LumRenderModeReasonHeuristics, 1) \
  X(LumRenderModeReasonLowVertOrBinCount, 2)  /* "Low Vert or Bin Count" */ \
  X(LumRenderModeReasonHighInstancingRatio, 3)  /* "High Instancing Ratio" */ \
  X(LumRenderModeReasonHighVertTextureRatio, 4)  /* "High Vert Texture Ratio" */ \
  X(LumRenderModeReasonInlineClear, 5)  /* "Inline Clear" */ \
  X(LumRenderModeReasonNoDraws, 6)  /* "No Draws" */ \
  X(LumRenderModeReasonMSAASetting, 7)  /* "MSAA setting" */ \
  X(LumRenderModeReasonInvalidHwDistribution, 8)  /* "Invalid HwDistribution" */ \
  X(LumRenderModeReasonSurfaceNotAligned, 9)  /* "Surface Not Aligned" */ \
  X(LumRenderModeReasonNoSurfacesWritten, 10)  /* "No surfaces written" */ \
  X(LumRenderModeReasonMultiPassBinningConfigFailed, 11)  /* "Multi-pass Binning Config Failed" */ \
  X(LumRenderModeReasonSmallestBinForSurfaceCannotFitIntoGmem, 12)  /* "Smallest Bin for surface cannot fit into gmem" */ \
  X(LumRenderModeReasonPerBucketRenderModeSetting, 13)  /* "Per-Bucket RenderMode Setting" */
#define LUM_BIN_LOG_RENDER_MODE_REASON_COUNT 14
enum LumRenderModeReason : uint32_t {
  LUM_BIN_LOG_RENDER_MODE_REASON_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumRenderModeReasonCount = 14,
};

// "Graphics Memory Type": LumResource::gfxMemType.
#define LUM_BIN_LOG_GRAPHICS_MEMORY_TYPE_VALUES(X) \
  X(LumGraphicsMemoryTypeAny, 0) \
  X(LumGraphicsMemoryTypeGfxMem, 1) \
  X(LumGraphicsMemoryTypeEGL, 2) \
  X(LumGraphicsMemoryTypeEGLImage, 3) \
  X(LumGraphicsMemoryTypeEGLSubdriver, 4) \
  X(LumGraphicsMemoryTypeEGLSurfaceDepth, 5) \
  X(LumGraphicsMemoryTypeEGLSurfaceDepthStencil, 6) \
  X(LumGraphicsMemoryTypeEGLSurfaceStencil, 7) \
  X(LumGraphicsMemoryTypeEGLSurfacePbuffer, 8) \
  X(LumGraphicsMemoryTypeEGLSurfacePixmap, 9) \
  X(LumGraphicsMemoryTypeEGLSurfaceWindow, 10) \
  X(LumGraphicsMemoryTypeEGLSurfaceMultisample, 11) \
  X(LumGraphicsMemoryTypeGL, 12) \
  X(LumGraphicsMemoryTypeGLBufferObject, 13) \
  X(LumGraphicsMemoryTypeGLCommand, 14) \
  X(LumGraphicsMemoryTypeGLContextChunkedMemPool, 15) \
  X(LumGraphicsMemoryTypeGLCopyResource, 16) \
  X(LumGraphicsMemoryTypeGLElementArrayBuffer, 17) \
  X(LumGraphicsMemoryTypeGLGpuScopeTool, 18) \
  X(LumGraphicsMemoryTypeGLQueryMemPool, 19) \
  X(LumGraphicsMemoryTypeGLRenderbuffer, 20) \
  X(LumGraphicsMemoryTypeGLRenderbufferExternal, 21) \
  X(LumGraphicsMemoryTypeGLShader, 22) \
  X(LumGraphicsMemoryTypeGLShaderCBuffer, 23) \
  X(LumGraphicsMemoryTypeGLShaderPrivateMem, 24) \
  X(LumGraphicsMemoryTypeGLTessBuffer, 25) \
  X(LumGraphicsMemoryTypeGLTexture, 26) \
  X(LumGraphicsMemoryTypeGLTextureExternal, 27) \
  X(LumGraphicsMemoryTypeGLTextureImmutable, 28) \
  X(LumGraphicsMemoryTypeGLVisibility, 29) \
  X(LumGraphicsMemoryTypeGLVertexGenericAttrib, 30) \
  X(LumGraphicsMemoryTypeGLCsSharedVariables, 31) \
  X(LumGraphicsMemoryTypeCompiler, 32) \
  X(LumGraphicsMemoryTypeBltLib, 33) \
  X(LumGraphicsMemoryTypeUniformMemPool, 34) \
  X(LumGraphicsMemoryTypePreemption, 35) \
  X(LumGraphicsMemoryTypeBinRenderCheckpoint, 36) \
  X(LumGraphicsMemoryTypeCsCheckpoint, 37)
#define LUM_BIN_LOG_GRAPHICS_MEMORY_TYPE_COUNT 38
enum LumGraphicsMemoryType : uint32_t {
  LUM_BIN_LOG_GRAPHICS_MEMORY_TYPE_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumGraphicsMemoryTypeCount = 38,
};

// "Khr Debug Source": LumKhrDebugSource (lum_khr_debug.h).
#define LUM_BIN_LOG_KHR_DEBUG_SOURCE_VALUES(X) \
  X(LumDebugSourceApi, 0) \
  X(LumDebugSourceEgl, 1) \
  X(LumDebugSourceApp, 2) \
  X(LumDebugSourceVorn, 3) \
  X(LumDebugSourceOther, 4) \
  X(LumDebugSourceThirdParty, 5)
#define LUM_BIN_LOG_KHR_DEBUG_SOURCE_COUNT 6

// "Khr Debug Type": LumKhrDebugType (lum_khr_debug.h).
#define LUM_BIN_LOG_KHR_DEBUG_TYPE_VALUES(X) \
  X(LumDebugTypeError, 0) \
  X(LumDebugTypeDeprecated, 1) \
  X(LumDebugTypeUndefined, 2) \
  X(LumDebugTypePortability, 3) \
  X(LumDebugTypePerformance, 4) \
  X(LumDebugTypeOther, 5) \
  X(LumDebugTypeMarker, 6) \
  X(LumDebugTypePush, 7) \
  X(LumDebugTypePop, 8)
#define LUM_BIN_LOG_KHR_DEBUG_TYPE_COUNT 9

// "Bucket End Reason": LumBinLog::NextBucketEndReason.
#define LUM_BIN_LOG_BUCKET_END_REASON_VALUES(X) \
  X(LumBucketEndReasonUnknown, 0) \
  X(LumBucketEndReasonReset, 1) \
  X(LumBucketEndReasonFlushComplete, 2) \
  X(LumBucketEndReasonFboSwitch, 3) \
  X(LumBucketEndReasonTexWriteDependency, 4) \
  X(LumBucketEndReasonImgWriteDependency, 5) \
  X(LumBucketEndReasonColorAttachmentDependency, 6) \
  X(LumBucketEndReasonDepthAttachmentDependency, 7) \
  X(LumBucketEndReasonStencilAttachmentDependency, 8) \
  X(LumBucketEndReasonPunt, 9) \
  X(LumBucketEndReasonFullSurfaceInvalidate, 10) \
  X(LumBucketEndReasonBltFramebuffer, 11) \
  X(LumBucketEndReasonReorderFailRenderModeMismatch, 12) \
  X(LumBucketEndReasonBucketTransfer, 13) \
  X(LumBucketEndReasonBindDrawFramebuffer, 14) \
  X(LumBucketEndReasonFramebufferAttach, 15) \
  X(LumBucketEndReasonFramebufferDetach, 16) \
  X(LumBucketEndReasonSetDrawBuffer, 17) \
  X(LumBucketEndReasonMarkBoundObjectDirty, 18) \
  X(LumBucketEndReasonNotifyResourceChanged, 19) \
  X(LumBucketEndReasonHwMetaSurfaceClearDependency, 20) \
  X(LumBucketEndReasonMultiviewStateChange, 21)
#define LUM_BIN_LOG_BUCKET_END_REASON_COUNT 22
enum LumBucketEndReason : uint32_t {
  LUM_BIN_LOG_BUCKET_END_REASON_VALUES(LUM_BIN_LOG_ENUMERATOR)
  LumBucketEndReasonCount = 22,
};

// "BltLibEngine": LumBinLog::Clear.
#define LUM_BIN_LOG_BLT_LIB_ENGINE_VALUES(X) \
  X(BltLibEngine3D, 0) \
  X(BltLibEngineResolve, 1) \
  X(BltLibEngine2D, 2)
#define LUM_BIN_LOG_BLT_LIB_ENGINE_COUNT 3
enum BltLibEngine : uint32_t {
  LUM_BIN_LOG_BLT_LIB_ENGINE_VALUES(LUM_BIN_LOG_ENUMERATOR)
  BltLibEngineCount = 3,
};
