// The binary log's schema: every record kind with its field names and every
// enumeration with its value names, in index order.
//
// This is the only place the names live. The definition step and DumpEnum
// write from these tables, and each record operation states the encodings of
// the values it writes, checked against the field letters here at compile
// time (writer.h), so a kind and its operation cannot disagree. The reader
// tool does not use this table: a file describes itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lum_bin_log.h"

namespace lum_binlog {

// One record kind as the file describes it. The start of each field name gives the encoding: i a
// 32-bit number, e a 32-bit number with names, l a 64-bit number, p an address, s text, ao a list
// of nested records. What follows e or ao is itself a name to look up: "eFlush Reason" refers to
// the enumeration "Flush Reason", and "aoBucketSurface" to the kind "BucketSurface". Renaming one
// side alone breaks that link.
struct KindSchema {
  const char* name;  // null for the unused index
  // Borrowed, not owned: points at one of the arrays in namespace fields, with the encoding
  // letters still in front of each name.
  const char* const* fields;
  // Zero in the unused row, so a loop over its fields never touches the null pointer.
  uint32_t fieldCount;
};

// One enumeration. A value's position is its number in the file, so inserting or removing a name
// in the middle renumbers every name after it.
struct EnumSchema {
  const char* name;
  const char* const* values;  // value 0 first
  uint32_t count;
};

// Takes the array by reference so that the count comes from its type and cannot drift from the
// list. The pointer is kept, so the array must have static storage, as those in namespace fields
// do. C++ has no empty arrays, which is why the unused row is spelled out as a KindSchema instead.
template <size_t N>
constexpr KindSchema Kind(const char* name, const char* const (&fields)[N]) {
  return {name, fields, static_cast<uint32_t>(N)};
}
// Works as Kind does: the count is deduced, and the array must outlive the schema row.
template <size_t N>
constexpr EnumSchema Enum(const char* name, const char* const (&values)[N]) {
  return {name, values, static_cast<uint32_t>(N)};
}

namespace fields {
inline constexpr const char* kVersion[] = {"iMajor Version", "iMinor Version"};
// The order here is the order in which SubmitConfig passes its values; a reordering has to be made
// in both places.
inline constexpr const char* kSubmitConfig[] = {"iTimestamp Granularity", "iNumber of Bins per Submit",
                                                "iSeparate Binning Pass"};
// Shared by EndFrame and Swap, so a change here alters the description of both kinds.
inline constexpr const char* kFrameNumber[] = {"iFrame Number"};
// Severity carries i and not e because kEnums has no severity table; readers see its number. The
// text comes last, which lets KHRPrint format it in place behind the fixed-size part: one id byte
// and three 4-byte words put it at offset 13.
inline constexpr const char* kKHRDebug[] = {"eKhr Debug Source", "eKhr Debug Type", "iSeverity", "sString"};
// With no values before the text, DriverFlow formats its message right after the id byte, at
// offset 1.
inline constexpr const char* kDriverFlow[] = {"sDriver Flow"};
// Flush passes a plain number, and the letter e ties it to kFlushReason: 1 reads as "Swap".
inline constexpr const char* kFlush[] = {"eFlush Reason"};
// The buffer type is free text, while the engine is a number named by kBltLibEngine, so 1 reads as
// "Resolve".
inline constexpr const char* kClear[] = {
    "sBuffer Type", "pResource", "iSubResource Index", "iTop",    "iLeft",        "iBottom",
    "iRight",       "iOrigin",   "iUsesGPU",           "iInline", "eBltLibEngine"};
// "eGraphics Memory Type" stands here twice, word for word, because the text after e must match
// the enumeration's name. Only the position tells the two apart: the third field belongs to the
// source, the eleventh to the destination. A reader that stores fields by name alone would lose
// one of them.
inline constexpr const char* kCopy[] = {"pSource Resource",
                                        "iSource SubResource Index",
                                        "eGraphics Memory Type",
                                        "iSource Top",
                                        "iSource Left",
                                        "iSource Bottom",
                                        "iSource Right",
                                        "iSource Origin",
                                        "pDestination Resource",
                                        "iDestination SubResource Index",
                                        "eGraphics Memory Type",
                                        "iDestination Top",
                                        "iDestination Left",
                                        "iDestination Bottom",
                                        "iDestination Right",
                                        "iDestination Origin",
                                        "iUsesGPU",
                                        "iInline"};
// As in kCopy, the memory type appears twice under one name: third for the source, seventh for the
// destination.
inline constexpr const char* kMsaaResolve[] = {"pSource Resource",      "iSource SubResource Index",
                                               "eGraphics Memory Type", "iSource Origin",
                                               "pDestination Resource", "iDestination SubResource Index",
                                               "eGraphics Memory Type", "iDestination Origin",
                                               "iResolve Format",       "iResolve Type"};
// Equal to the first eight fields of kMsaaResolve; keep the two in step when changing either.
inline constexpr const char* kMsaaUnresolve[] = {
    "pSource Resource",      "iSource SubResource Index",      "eGraphics Memory Type", "iSource Origin",
    "pDestination Resource", "iDestination SubResource Index", "eGraphics Memory Type", "iDestination Origin"};
inline constexpr const char* kDrawArrays[] = {"iDraw Mode", "iFirst Index", "iVertex Count", "iInstance Count"};
inline constexpr const char* kDrawArraysIndirect[] = {"iDraw Mode", "pIndirect Buffer", "iVertex Count",
                                                      "iInstance Count"};
// Differs from kDrawElementsIndirect in names only. The letters are the same, so the compile-time
// check would accept one table in place of the other.
inline constexpr const char* kDrawElements[] = {"iDraw Mode", "iVertex Count", "iVertex Type", "pIndex Buffer",
                                                "iInstance Count"};
inline constexpr const char* kDrawElementsIndirect[] = {"iDraw Mode", "iVertex Count", "iDraw Type", "pIndirect Buffer",
                                                        "iInstance Count"};
inline constexpr const char* kDispatch[] = {"iX", "iY", "iZ"};
// The offset is the one 64-bit number in the schema; DispatchIndirect widens its argument to
// match.
inline constexpr const char* kDispatchIndirect[] = {"lOffset", "iX", "iY", "iZ"};
inline constexpr const char* kUpdateSubresource[] = {"sUpdate Method", "pResource", "iSubResource Index",
                                                     "eGraphics Memory Type"};
inline constexpr const char* kReadResource[] = {"pResource", "iSubResource Index", "eGraphics Memory Type"};
inline constexpr const char* kGmemSize[] = {"iGMEM Size In Bytes"};
inline constexpr const char* kFormBinGroup[] = {"iGroup ID", "iNum X Bins", "iNum Y Bins", "iX Bin Offset",
                                                "iY Bin Offset"};
// Element of the list in kFboAttach. The field names are stored once in the definition of this
// kind, not with each element.
inline constexpr const char* kFboAttachment[] = {"sAttachment Type", "iAttachment Index", "pFBO", "iFBO Name",
                                                 "pResource"};
// A head of one string, followed by a list of FboAttachment records.
inline constexpr const char* kFboAttach[] = {"sAPI Call", "aoFboAttachment"};
// Follows the slots of LumBinLog::binInfo one for one: 0 to 2 are group, X and Y, 3 to 6 the
// scissor as top, left, bottom, right, 7 the load and 8 the store. The slots are filled by
// separate setters, so an order changed here must be changed there too.
inline constexpr const char* kBucketBinInfo[] = {
    "iBin groupId",       "iBin X",    "iBin Y",    "iBin Scissor Top", "iBin Scissor Left", "iBin Scissor Bottom",
    "iBin Scissor Right", "iBin Load", "iBin Store"};
// The surface type is text, written by BucketLayout as "depth", "stencil" or "color". The pixel
// format is a bare number with no enumeration.
inline constexpr const char* kBucketSurface[] = {"sSurface Type",   "iSurface Index", "pGfxMem Ptr",
                                                 "iTavPixelFormat", "iPitch",         "iBPP"};
inline constexpr const char* kBucketStart[] = {"iBucketId", "pFramebuffer Object", "iFBO Name"};
// The bucket id comes first in the record although BucketRendering takes it as its last parameter.
inline constexpr const char* kBucketRendering[] = {"iBucketId", "iClear", "iDraws", "iDispatches", "iCopy"};
// The reason is the one pending when BucketEnd runs, set beforehand through NextBucketEndReason;
// with none set, it may be 0, "Unknown".
inline constexpr const char* kBucketEnd[] = {"iBucketId", "pFramebuffer Object", "iFBO Name", "eBucket End Reason"};
// The first 28 fields are the fixed head that BucketProcessingStart writes; the last two are lists
// whose elements are added afterwards, surfaces before bins. The five "Used" fields repeat single
// bits of the punt flags mask as 0 or 1, so a reader need not know the bit positions. Adding a
// head field means adding a value at the same place in the PutHead call.
inline constexpr const char* kBucket[] = {"iBucketId",
                                          "iMultiview Pass",
                                          "eRender Mode",
                                          "eRender Mode Reason",
                                          "iNumber of Bin Groups",
                                          "iSurface Width",
                                          "iSurface Height",
                                          "iSurface Bin Width",
                                          "iSurface Bin Height",
                                          "iNumber of Bins X",
                                          "iNumber of Bins Y",
                                          "pFramebuffer Object",
                                          "iFBO Name",
                                          "iSurface Attachments Bin Load Mask",
                                          "iSurface Attachments Bin Store Mask",
                                          "iActiveSurfacesMask",
                                          "iAccumulated Vertices",
                                          "iAccumulated Draws",
                                          "iAccumulated Instances",
                                          "iAccumulated Textured Vertices",
                                          "iAccumulated Texture Sample Instructions",
                                          "iAccumulated Texture Samples in Loop",
                                          "iFull Punt Flags Mask",
                                          "iGeometry Shader Used",
                                          "iTransform Feedback Used",
                                          "iCompute Shader Used",
                                          "iTesselation Used",
                                          "iInline Blit Used",
                                          "aoBucketSurface",
                                          "aoBucketBinInfo"};
// Element of the list that ends kBinningConfig.
inline constexpr const char* kBinConfigResource[] = {"sResource Type", "iResource Index", "pResource",
                                                     "iSubresource Index", "iSlice"};
// Five head values and an address-first layout, then one BinConfigResource record per list
// element.
inline constexpr const char* kBinningConfig[] = {
    "pFBO", "iFBO Name", "iSurface Width", "iSurface Height", "iSurface Samples", "aoBinConfigResource"};
}  // namespace fields

// Indexed by LumBinLog::StructIndex, 0 to 31.
inline constexpr KindSchema kKinds[] = {
    Kind("Version", fields::kVersion),
    Kind("SubmitConfig", fields::kSubmitConfig),
    Kind("EndFrame", fields::kFrameNumber),
    Kind("KHRDebug", fields::kKHRDebug),
    Kind("DriverFlow", fields::kDriverFlow),
    Kind("Flush", fields::kFlush),
    Kind("Swap", fields::kFrameNumber),
    Kind("Clear", fields::kClear),
    Kind("Copy", fields::kCopy),
    Kind("Msaa Resolve", fields::kMsaaResolve),
    Kind("Msaa Unresolve", fields::kMsaaUnresolve),
    Kind("DrawArrays", fields::kDrawArrays),
    Kind("DrawArraysIndirect", fields::kDrawArraysIndirect),
    Kind("DrawElements", fields::kDrawElements),
    Kind("DrawElementsIndirect", fields::kDrawElementsIndirect),
    Kind("Dispatch", fields::kDispatch),
    Kind("DispatchIndirect", fields::kDispatchIndirect),
    Kind("UpdateSubresource", fields::kUpdateSubresource),
    Kind("ReadResource", fields::kReadResource),
    Kind("GmemSize", fields::kGmemSize),
    Kind("FormBinGroup", fields::kFormBinGroup),
    Kind("FboAttachment", fields::kFboAttachment),
    Kind("FboAttach", fields::kFboAttach),
    Kind("BucketBinInfo", fields::kBucketBinInfo),
    KindSchema{nullptr, nullptr, 0},
    Kind("BucketSurface", fields::kBucketSurface),
    Kind("BucketStart", fields::kBucketStart),
    Kind("BucketRendering", fields::kBucketRendering),
    Kind("BucketEnd", fields::kBucketEnd),
    Kind("Bucket", fields::kBucket),
    Kind("BinConfigResource", fields::kBinConfigResource),
    Kind("BinningConfig", fields::kBinningConfig),
};
// StructIndexFlushReason is the first index after the kinds, so it equals their number, 32. The
// null row at index 24 counts as well: without it BucketSurface would slide from 25 to 24 and each
// later kind with it. Only the number of rows is proved here, not their order. Swapping
// DrawElements and DrawElementsIndirect, whose letters agree, would still compile.
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == LumBinLog::StructIndexFlushReason, "one row per record kind");

namespace names {
// "INVALID" sits at 8, in the middle of the list, and real reasons follow it, so it cannot serve
// as an upper bound. The underscores in "DO_NOT_USE" are kept in the enumerator, since only spaces
// and dashes are taken out.
inline constexpr const char* kFlushReason[] = {"API",
                                               "Swap",
                                               "OutOfSpace",
                                               "OutOfChunkedPoolSpace",
                                               "CmdMgrDestroy",
                                               "FboChanged",
                                               "BltDependency",
                                               "SubmitOnDraw",
                                               "INVALID",
                                               "WaitForTimestamp",
                                               "Debug",
                                               "GlFinish",
                                               "QueryGetData",
                                               "PerfMonitorGetData",
                                               "OutOfBuckets",
                                               "SubmitOnDispatch",
                                               "UpdateSync",
                                               "MapRead",
                                               "FboDestroy",
                                               "GfxMemDestroy",
                                               "SyncOpCreate",
                                               "StartOfTiledRender",
                                               "EndOfTiledRender",
                                               "HwDecompress",
                                               "SettingChange",
                                               "SyncOpWait",
                                               "DO_NOT_USE"};
// Names the render mode in a Bucket record: a renderMode of 2 reads as "Binning".
inline constexpr const char* kRenderMode[] = {"Direct", "HwVizBinning", "Binning"};
// These are phrases, so the public names differ visibly from them: "Multi-pass Binning Config
// Failed", number 11, becomes LumRenderModeReasonMultiPassBinningConfigFailed. Changing a word's
// spelling here changes the public enumerator too.
inline constexpr const char* kRenderModeReason[] = {"Default",
                                                    "Heuristics",
                                                    "Low Vert or Bin Count",
                                                    "High Instancing Ratio",
                                                    "High Vert Texture Ratio",
                                                    "Inline Clear",
                                                    "No Draws",
                                                    "MSAA setting",
                                                    "Invalid HwDistribution",
                                                    "Surface Not Aligned",
                                                    "No surfaces written",
                                                    "Multi-pass Binning Config Failed",
                                                    "Smallest Bin for surface cannot fit into gmem",
                                                    "Per-Bucket RenderMode Setting"};
// "GL" must stay at position 12, or kMissingResourceMemType in command_records.cpp must move with
// it. That constant is a separate number which no assertion ties to this table, so a name inserted
// earlier would silently give missing resources another type.
inline constexpr const char* kGraphicsMemoryType[] = {"Any",
                                                      "GfxMem",
                                                      "EGL",
                                                      "EGLImage",
                                                      "EGLSubdriver",
                                                      "EGLSurfaceDepth",
                                                      "EGLSurfaceDepthStencil",
                                                      "EGLSurfaceStencil",
                                                      "EGLSurfacePbuffer",
                                                      "EGLSurfacePixmap",
                                                      "EGLSurfaceWindow",
                                                      "EGLSurfaceMultisample",
                                                      "GL",
                                                      "GLBufferObject",
                                                      "GLCommand",
                                                      "GLContextChunkedMemPool",
                                                      "GLCopyResource",
                                                      "GLElementArrayBuffer",
                                                      "GLGpuScopeTool",
                                                      "GLQueryMemPool",
                                                      "GLRenderbuffer",
                                                      "GLRenderbufferExternal",
                                                      "GLShader",
                                                      "GLShaderCBuffer",
                                                      "GLShaderPrivateMem",
                                                      "GLTessBuffer",
                                                      "GLTexture",
                                                      "GLTextureExternal",
                                                      "GLTextureImmutable",
                                                      "GLVisibility",
                                                      "GLVertexGenericAttrib",
                                                      "GLCsSharedVariables",
                                                      "Compiler",
                                                      "BltLib",
                                                      "UniformMemPool",
                                                      "Preemption",
                                                      "BinRenderCheckpoint",
                                                      "CsCheckpoint"};
// KHRPrint writes the source as the first word of its record; 3 reads as "LumDebugSourceVorn".
inline constexpr const char* kKhrDebugSource[] = {"LumDebugSourceApi",   "LumDebugSourceEgl",
                                                  "LumDebugSourceApp",   "LumDebugSourceVorn",
                                                  "LumDebugSourceOther", "LumDebugSourceThirdParty"};
// The second word of a KHRDebug record, from 0 for an error to 8 for a pop.
inline constexpr const char* kKhrDebugType[] = {
    "LumDebugTypeError",       "LumDebugTypeDeprecated",  "LumDebugTypeUndefined",
    "LumDebugTypePortability", "LumDebugTypePerformance", "LumDebugTypeOther",
    "LumDebugTypeMarker",      "LumDebugTypePush",        "LumDebugTypePop"};
// 0, "Unknown", is what BucketEnd puts back into the deferred reason. "FboSwitch" (3) and
// "ReorderFailRenderModeMismatch" (12) are the two for which NextBucketEndReason keeps the earlier
// pending reason for the following bucket.
inline constexpr const char* kBucketEndReason[] = {"Unknown",
                                                   "Reset",
                                                   "FlushComplete",
                                                   "FboSwitch",
                                                   "TexWriteDependency",
                                                   "ImgWriteDependency",
                                                   "ColorAttachmentDependency",
                                                   "DepthAttachmentDependency",
                                                   "StencilAttachmentDependency",
                                                   "Punt",
                                                   "FullSurfaceInvalidate",
                                                   "BltFramebuffer",
                                                   "ReorderFailRenderModeMismatch",
                                                   "BucketTransfer",
                                                   "BindDrawFramebuffer",
                                                   "FramebufferAttach",
                                                   "FramebufferDetach",
                                                   "SetDrawBuffer",
                                                   "MarkBoundObjectDirty",
                                                   "NotifyResourceChanged",
                                                   "HwMetaSurfaceClearDependency",
                                                   "MultiviewStateChange"};
// The order is not by dimension: 0 is "3D", 1 "Resolve" and 2 "2D".
inline constexpr const char* kBltLibEngine[] = {"3D", "Resolve", "2D"};
}  // namespace names

// Indexed by StructIndex - 32; written in this order by every Init.
inline constexpr EnumSchema kEnums[] = {
    Enum("Flush Reason", names::kFlushReason),
    Enum("Render Mode", names::kRenderMode),
    Enum("Render Mode Reason", names::kRenderModeReason),
    Enum("Graphics Memory Type", names::kGraphicsMemoryType),
    Enum("Khr Debug Source", names::kKhrDebugSource),
    Enum("Khr Debug Type", names::kKhrDebugType),
    Enum("Bucket End Reason", names::kBucketEndReason),
    Enum("BltLibEngine", names::kBltLibEngine),
};
// The enumerations take the indexes from StructIndexFlushReason up to StructIndexCount, eight in
// all. A new one needs its index before StructIndexCount, a row in kEnums and a check line below,
// all in the same order.
static_assert(sizeof(kEnums) / sizeof(kEnums[0]) == LumBinLog::StructIndexCount - LumBinLog::StructIndexFlushReason,
              "one row per enumeration");

}  // namespace lum_binlog

// The public enums of every enumeration (lum_bin_log_enums.h, generated from
// the tables above by tools/update-binlog-enums) must spell exactly these
// names at exactly these numbers: each enumerator is its prefix and the name
// with spaces and dashes taken out, each word capitalised. The generator
// itself compiles this file without the check, so that it can write a header
// that no longer matches.
#if !defined(LUM_BINLOG_ENUMS_GENERATOR)
namespace lum_binlog {
namespace enum_check {

// One enumerator of the generated header, as text and number, so that it can be compared with the
// schema during compilation.
struct Row {
  const char* enumerator;
  uint32_t number;
};

// Walks the enumerator once, first against the prefix and then against the name with its
// separators dropped. For example, "LumRenderModeReason" and "Low Vert or Bin Count" spell
// LumRenderModeReasonLowVertOrBinCount; the o of "or" is raised because it follows a space.
constexpr bool Spells(const char* prefix, const char* name, const char* enumerator) {
  // An enumerator shorter than the prefix ends in a NUL that differs from the prefix character, so
  // the loop returns before reading past it.
  for (; *prefix != '\0'; ++prefix, ++enumerator) {
    if (*prefix != *enumerator) return false;
  }
  // The start of the name counts as a word start, so a lower-case first letter would be raised as
  // well.
  bool wordStart = true;
  for (; *name != '\0'; ++name) {
    // A separator consumes nothing from the enumerator; it only marks the next character as the
    // start of a word. Several in a row therefore act as one.
    if (*name == ' ' || *name == '-') {
      wordStart = true;
      continue;
    }
    // Only a to z at a word start changes: the p of "pass" in "Multi-pass" becomes P. Digits and
    // capitals pass through, so "3D" stays "3D", and later letters keep their case. The arithmetic
    // is written out because toupper cannot be used in a constant expression.
    const char c = wordStart && *name >= 'a' && *name <= 'z' ? static_cast<char>(*name - 'a' + 'A') : *name;
    wordStart = false;
    // The enumerator advances only when a name character is compared. If it has already ended, its
    // NUL cannot equal c, so the function returns before stepping beyond the end.
    if (c != *enumerator++) return false;
  }
  // Both must end together; an enumerator with extra characters after the name is rejected.
  return *enumerator == '\0';
}

// Compares a whole generated list with one schema enumeration. It returns a single yes or no, so a
// failed assertion names the enumeration but not the row at fault.
template <size_t N>
constexpr bool Matches(const Row (&rows)[N], const char* prefix, LumBinLog::StructIndex index) {
  // Turns a StructIndex into a row of kEnums: "Render Mode" has index 33, and 33 - 32 gives row 1.
  // An index outside the table would be an error in constant evaluation, not a stray read.
  const EnumSchema& schema = kEnums[index - LumBinLog::StructIndexFlushReason];
  // Equal counts are needed before the loop, which uses i on both arrays. This also catches a name
  // added to the schema while the header was not regenerated.
  if (N != schema.count) return false;
  for (size_t i = 0; i < N; ++i) {
    // The number must equal the position, so gaps, repeated numbers and reordered rows all fail,
    // even when every name is spelled correctly.
    if (rows[i].number != i || !Spells(prefix, schema.values[i], rows[i].enumerator)) return false;
  }
  return true;
}

// Turns one list entry into a Row initialiser; the # makes a string of the enumerator as written.
// The trailing comma separates it from the next entry, and C++ allows it after the last.
#define LUM_BINLOG_ENUM_CHECK_ROW(enumerator, number) {#enumerator, number},
// The argument list is itself a macro that applies the macro it is given to each of its entries.
// index serves three times: pasted into the array name, such as kStructIndexFlushReason, as a
// member of LumBinLog, and as text in the message. It must therefore be the bare enumerator,
// without a qualifier.
#define LUM_BINLOG_ENUM_CHECK(list, prefix, index)                                                   \
  inline constexpr Row k##index[] = {list(LUM_BINLOG_ENUM_CHECK_ROW)};                              \
  static_assert(Matches(k##index, prefix, LumBinLog::index),                                         \
                "lum_bin_log_enums.h disagrees with the schema's " #index ": run tools/update-binlog-enums");
// One line for each row of kEnums. Nothing counts these lines, so a new enumeration without one
// would compile with its public enum unchecked.
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_FLUSH_REASON_VALUES, "LumFlushReason", StructIndexFlushReason)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_RENDER_MODE_VALUES, "LumRenderMode", StructIndexRenderMode)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_RENDER_MODE_REASON_VALUES, "LumRenderModeReason", StructIndexRenderModeReason)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_GRAPHICS_MEMORY_TYPE_VALUES, "LumGraphicsMemoryType", StructIndexGraphicsMemoryType)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_KHR_DEBUG_SOURCE_VALUES, "", StructIndexKhrDebugSource)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_KHR_DEBUG_TYPE_VALUES, "", StructIndexKhrDebugType)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_BUCKET_END_REASON_VALUES, "LumBucketEndReason", StructIndexBucketEndReason)
LUM_BINLOG_ENUM_CHECK(LUM_BIN_LOG_BLT_LIB_ENGINE_VALUES, "BltLibEngine", StructIndexBltLibEngine)
#undef LUM_BINLOG_ENUM_CHECK
#undef LUM_BINLOG_ENUM_CHECK_ROW
static_assert(LumFlushReasonCount == LUM_BIN_LOG_FLUSH_REASON_COUNT && LumDebugSourceCount == LUM_BIN_LOG_KHR_DEBUG_SOURCE_COUNT &&
                  LumDebugTypeCount == LUM_BIN_LOG_KHR_DEBUG_TYPE_COUNT,
              "counts follow the rows");

}  // namespace enum_check
}  // namespace lum_binlog
#endif
