// LumBinLog: the self-describing binary log of one driver context.
//
// The file is a run of items with no header, lengths or alignment. Before
// the first record of a kind the file names the kind and its fields (the
// field name's first letter gives its encoding: i 32-bit, e 32-bit
// enumeration position, l 64-bit, p 64-bit address, s text with its NUL, ao
// a run of element records); enumerations are lists of names. Numbers are
// little-endian. A reader learns everything from the file itself.
//
// The driver makes one log per context with Create, keeps it in the
// context's binLog, calls the record operations, and ends it with Destroy.
// Each record is assembled first and copied whole into the log's 64 KiB
// staging area under the area's own lock; records written in pieces (long
// texts, long element lists, the bucket) and the definition step hold that
// lock from the first piece to the last. So KHRPrint (LumProcessKHRPrint's
// copy) may run on any thread while the context's thread records, as may
// every operation that writes straight to the log: each record reaches the
// file whole and each kind is defined once. The operations that collect
// state first (the bucket, attachment and binning-configuration ones, and
// BucketEnd's end reasons), Create and Destroy need their users to
// serialise. The area goes to `file` (unbuffered) in one write at the end
// of Init, at each EndFrame, whenever the next record does not fit, at
// Destroy, and when the library is unloaded or the process exits: a killed
// program keeps every record up to its last EndFrame, and only whole
// records reach the file (a record larger than the area goes in pieces, one
// after another). Write errors are ignored: a failing stream loses data and
// the log goes on. No record operation allocates, except the first uses of
// the bucket buffer's chunks.
//
// The object owns its stream and its chunks; it never owns the context nor
// any driver object whose address it records (addresses are never followed).
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <cstdint>

#include "lum_bin_log_enums.h"
#include "lum_driver.h"
#include "lum_export.h"
#include "lum_khr_debug.h"
#include "lum_memory.h"

enum : uint32_t {
  LumBinLogMaxCollected = 11,      // entries of each collected table
  LumBinLogBucketChunkCount = 16,  // chunks of the bucket buffer
  LumBinLogMinChunkSize = 256,     // bytes; the settings may ask for more
  LumBinLogTextBytes = 4096,       // formatting buffer of the text records
  LumBinLogMajorVersion = 1,
  LumBinLogMinorVersion = 3,
};

class LUM_EXPORT LumBinLog {
 public:
  // Kind and enumeration numbers; the index selects the id byte in
  // structIds. 24 is used by no operation.
  enum StructIndex : uint32_t {
    StructIndexVersion = 0,
    StructIndexSubmitConfig = 1,
    StructIndexEndFrame = 2,
    StructIndexKHRDebug = 3,
    StructIndexDriverFlow = 4,
    StructIndexFlush = 5,
    StructIndexSwap = 6,
    StructIndexClear = 7,
    StructIndexCopy = 8,
    StructIndexMsaaResolve = 9,
    StructIndexMsaaUnresolve = 10,
    StructIndexDrawArrays = 11,
    StructIndexDrawArraysIndirect = 12,
    StructIndexDrawElements = 13,
    StructIndexDrawElementsIndirect = 14,
    StructIndexDispatch = 15,
    StructIndexDispatchIndirect = 16,
    StructIndexUpdateSubresource = 17,
    StructIndexReadResource = 18,
    StructIndexGmemSize = 19,
    StructIndexFormBinGroup = 20,
    StructIndexFboAttachment = 21,
    StructIndexFboAttach = 22,
    StructIndexBucketBinInfo = 23,
    StructIndexUnused = 24,
    StructIndexBucketSurface = 25,
    StructIndexBucketStart = 26,
    StructIndexBucketRendering = 27,
    StructIndexBucketEnd = 28,
    StructIndexBucket = 29,
    StructIndexBinConfigResource = 30,
    StructIndexBinningConfig = 31,
    StructIndexFlushReason = 32,
    StructIndexRenderMode = 33,
    StructIndexRenderModeReason = 34,
    StructIndexGraphicsMemoryType = 35,
    StructIndexKhrDebugSource = 36,
    StructIndexKhrDebugType = 37,
    StructIndexBucketEndReason = 38,
    StructIndexBltLibEngine = 39,
    StructIndexCount = 40,
  };

  // Collected by FboAttachDetails; texts and objects are kept by pointer and
  // read at FboAttachFinalize.
  struct FboAttachmentEntry {
    const char* attachmentType;
    uint32_t attachmentIndex;
    const LumFramebufferObject* fbo;
    void* resource;  // address only
  };

  // Collected by BinningConfigResource; the text is read at the finalize.
  struct BinConfigResourceEntry {
    const char* resourceType;
    uint32_t resourceIndex;
    void* resource;  // address only
    uint32_t subResourceIndex;
    uint32_t slice;
  };

  LumBinLog();   // does nothing: every field starts zero-filled
  ~LumBinLog();  // does nothing: Destroy releases

  // Lifecycle. Create (context not null) returns null, with logFlags bit 2
  // clear and nothing left open, when the object or the file cannot be made;
  // on success it sets bit 2. The driver stores the result in the context's
  // `binLog` at once: bit 2 (LumContextLogFlagBinLog) promises every reader
  // of the context that `binLog` is the context's live log, and
  // LumProcessKHRPrint, with g_lumDbgInfo.debugFlags 0x400 on, writes each
  // message of the context through it. Create says nothing about why it
  // failed: mostly the log directory "/data/misc/gpu/" is missing or not
  // writable (it is never made here), or the heap is exhausted.
  // Init (context may be null) opens
  // "/data/misc/gpu/lum_bin_log_<pid>_<context low 32 bits, hex>.bin", or,
  // when this process has opened a log of the same context field before,
  // "..._<context>.<n>.bin" with n = 2, 3, ... (refusing anything but a
  // regular file of this user with one link at the name, and never blocking
  // on it; a file of an earlier process at the name is replaced), and
  // writes the preamble: 0, or 1 on failure. Destroy closes the file, frees the chunks and the object, and
  // clears bit 2; anything collected but not yet written is dropped.
  static LumBinLog* Create(LumContext* context);
  int Init(const LumContext* context);
  void Destroy(LumContext* context);
  LUM_HEAP_OBJECTS_FROM("LumBinLog::Create", "Destroy")
  // Writes one enumeration's definition, once per file.
  void DumpEnum(StructIndex index, const char* name, const char** values, unsigned count);

  // Frame, submission and message records. The numbers of the log's
  // enumerations are in lum_bin_log_enums.h (LumFlushReason for Flush,
  // LumRenderMode and LumRenderModeReason for BucketProcessingStart,
  // LumGraphicsMemoryType for LumResource::gfxMemType).
  void SubmitConfig(unsigned timestampGranularity, unsigned binsPerSubmit, unsigned separateBinningPass);
  void EndFrame(unsigned frameNumber);
  // The message is formatted into 4096 bytes (cut to 4095 characters).
  void KHRPrint(LumKhrDebugSource source, LumKhrDebugType type, LumKhrDebugSeverity severity, const char* format,
                va_list args);
  void DriverFlow(const char* format, ...) LUM_PRINTF_FORMAT(2, 3);
  void Flush(unsigned flushReason);
  void Swap(unsigned frameNumber);
  void GmemSize(unsigned sizeInBytes);
  void FormBinGroup(unsigned groupId, unsigned numXBins, unsigned numYBins, unsigned xBinOffset,
                    unsigned yBinOffset);

  // Command records. A resource's gfxMemType is read; its address recorded.
  void Clear(const char* bufferType, void* resource, unsigned subResourceIndex, unsigned top, unsigned left,
             unsigned bottom, unsigned right, unsigned origin, unsigned usesGpu, unsigned isInline,
             BltLibEngine engine);
  // A null resource is recorded as address 0 with memory type 12 ("GL").
  void Copy(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceTop, unsigned sourceLeft,
            unsigned sourceBottom, unsigned sourceRight, unsigned sourceOrigin, const LumResource* destination,
            unsigned destinationSubResourceIndex, unsigned destinationTop, unsigned destinationLeft,
            unsigned destinationBottom, unsigned destinationRight, unsigned destinationOrigin, unsigned usesGpu,
            unsigned isInline);
  void MsaaResolve(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceOrigin,
                   const LumResource* destination, unsigned destinationSubResourceIndex,
                   unsigned destinationOrigin, unsigned resolveFormat, unsigned resolveType);
  void MsaaUnresolve(const LumResource* source, unsigned sourceSubResourceIndex, unsigned sourceOrigin,
                     const LumResource* destination, unsigned destinationSubResourceIndex,
                     unsigned destinationOrigin);
  void DrawArrays(unsigned drawMode, unsigned firstIndex, unsigned vertexCount, unsigned instanceCount);
  void DrawArraysIndirect(unsigned drawMode, const void* indirectBuffer, unsigned vertexCount,
                          unsigned instanceCount);
  void DrawElements(unsigned drawMode, unsigned vertexCount, unsigned vertexType, const void* indexBuffer,
                    unsigned instanceCount);
  void DrawElementsIndirect(unsigned drawMode, unsigned vertexCount, unsigned drawType, const void* indirectBuffer,
                            unsigned instanceCount);
  void Dispatch(unsigned x, unsigned y, unsigned z);
  void DispatchIndirect(unsigned long offset, unsigned x, unsigned y, unsigned z);
  void UpdateSubresource(const char* updateMethod, const LumResource* resource, unsigned subResourceIndex);
  void ReadResource(const LumResource* resource, unsigned subResourceIndex);

  // Bucket records. BucketStart, BucketRendering and BucketEnd go to the file
  // at once; the "Bucket" record is gathered in the bucket buffer from
  // BucketProcessingStart on and written (or, when it overflowed, replaced
  // by a "DriverFlow" error record) by BucketFinalize.
  void BucketStart(unsigned bucketId, const LumFramebufferObject* fbo);
  // The bucket id comes last here and first in the record.
  void BucketRendering(unsigned clears, unsigned draws, unsigned dispatches, unsigned copies, unsigned bucketId);
  void BucketEnd(unsigned bucketId, const LumFramebufferObject* fbo);
  void NextBucketEndReason(LumBucketEndReason reason);
  // `layout` and `heuristics` must not be null.
  void BucketProcessingStart(unsigned bucketId, unsigned multiviewPass, unsigned renderMode,
                             unsigned renderModeReason, unsigned binGroupCount, unsigned surfaceWidth,
                             unsigned surfaceHeight, unsigned surfaceBinWidth, unsigned surfaceBinHeight,
                             unsigned binsX, unsigned binsY, unsigned binLoadMask, unsigned binStoreMask,
                             const LumFramebufferObject* fbo, const LumRenderingLayout* layout,
                             const LumPuntHeuristics* heuristics);
  // One "BucketSurface" element per surface in use; a surfaceCount above
  // LumRenderingLayoutMaxSurfaces (10) is taken as 10, since the layout
  // holds no more.
  void BucketLayout(const LumRenderingLayout* layout);
  void BucketBinInfoGroupXY(unsigned groupId, unsigned binX, unsigned binY);
  void BucketBinInfoScissor(unsigned top, unsigned left, unsigned bottom, unsigned right);
  void BucketBinInfoLoad(unsigned load);
  void BucketBinInfoStore(unsigned store);
  void BucketBinInfoFinalize();
  void BucketBinGroupFinalize();
  void BucketFinalize();
  // Appends to the bucket buffer; false once it is full (or a chunk could
  // not be had), until BucketFinalize empties it.
  bool BucketMemcpy(const void* data, unsigned size);

  // Collected lists: at most 11 entries each (later ones are dropped),
  // written with their elements by the finalize, which empties the list.
  void FboAttachDetails(const char* attachmentType, unsigned attachmentIndex, const LumFramebufferObject* fbo,
                        void* resource);
  void FboAttachFinalize(const char* apiCall);
  void BinningConfigResource(const char* resourceType, unsigned resourceIndex, void* resource,
                             unsigned subResourceIndex, unsigned slice);
  void BinningConfigFinalize(const LumFramebufferObject* fbo, unsigned surfaceWidth, unsigned surfaceHeight,
                             unsigned samples);

  FILE* file;  // open for the whole life of the log; unbuffered (the staging area is the buffer)
  uint8_t defMarker;   // D: starts a record-kind definition
  uint8_t enumMarker;  // D + 1: starts an enumeration definition
  uint8_t endMarker;   // D + 2: ends every record
  uint8_t nextId;      // next id to hand out; never 0
  uint8_t structIds[StructIndexCount];  // 0: not yet defined in this file
  LumBucketEndReason pendingEndReason;   // recorded by the next BucketEnd
  LumBucketEndReason deferredEndReason;  // goes to the bucket end after that
  uint32_t stagingSlot;  // the library's own: which staging area holds the records (0: none)
  FboAttachmentEntry fboAttachments[LumBinLogMaxCollected];
  uint32_t fboAttachmentCount;
  BinConfigResourceEntry binConfigResources[LumBinLogMaxCollected];
  uint32_t binConfigResourceCount;
  // Group id, bin X, bin Y, scissor top, left, bottom, right, load, store.
  uint32_t binInfo[9];
  uint8_t* bucketChunks[LumBinLogBucketChunkCount];
  uint32_t bucketChunkSize;   // bytes per chunk, fixed at Init (at least 256)
  uint32_t bucketChunkIndex;  // chunk being filled; 16 or more: full
  uint32_t bucketChunkUsed;   // bytes used in that chunk
};

static_assert(__builtin_offsetof(LumBinLog::FboAttachmentEntry, attachmentIndex) == 8 &&
                  __builtin_offsetof(LumBinLog::FboAttachmentEntry, fbo) == 16 &&
                  __builtin_offsetof(LumBinLog::FboAttachmentEntry, resource) == 24 &&
                  sizeof(LumBinLog::FboAttachmentEntry) == 32,
              "FboAttachmentEntry layout");
static_assert(__builtin_offsetof(LumBinLog::BinConfigResourceEntry, resourceIndex) == 8 &&
                  __builtin_offsetof(LumBinLog::BinConfigResourceEntry, resource) == 16 &&
                  __builtin_offsetof(LumBinLog::BinConfigResourceEntry, subResourceIndex) == 24 &&
                  __builtin_offsetof(LumBinLog::BinConfigResourceEntry, slice) == 28 &&
                  sizeof(LumBinLog::BinConfigResourceEntry) == 32,
              "BinConfigResourceEntry layout");
static_assert(__builtin_offsetof(LumBinLog, file) == 0 && __builtin_offsetof(LumBinLog, defMarker) == 8 &&
                  __builtin_offsetof(LumBinLog, nextId) == 11 && __builtin_offsetof(LumBinLog, structIds) == 12 &&
                  __builtin_offsetof(LumBinLog, pendingEndReason) == 52 &&
                  __builtin_offsetof(LumBinLog, deferredEndReason) == 56 &&
                  __builtin_offsetof(LumBinLog, stagingSlot) == 60 &&
                  __builtin_offsetof(LumBinLog, fboAttachments) == 64 &&
                  __builtin_offsetof(LumBinLog, fboAttachmentCount) == 416 &&
                  __builtin_offsetof(LumBinLog, binConfigResources) == 424 &&
                  __builtin_offsetof(LumBinLog, binConfigResourceCount) == 776 &&
                  __builtin_offsetof(LumBinLog, binInfo) == 780 && __builtin_offsetof(LumBinLog, bucketChunks) == 816 &&
                  __builtin_offsetof(LumBinLog, bucketChunkSize) == 944 &&
                  __builtin_offsetof(LumBinLog, bucketChunkIndex) == 948 &&
                  __builtin_offsetof(LumBinLog, bucketChunkUsed) == 952 && sizeof(LumBinLog) == 960,
              "LumBinLog layout");
