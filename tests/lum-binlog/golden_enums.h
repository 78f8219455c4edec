// The log's eight enumerations as the format fixes them, written down
// independently of the writer's tables: name and value names from value 0.
#pragma once

#include <string>
#include <vector>

namespace lum_test {

// One enumeration, with its value names held by position: the index in the list is the number a
// log stores. The numbers appear nowhere else in this table, so inserting, removing or swapping a
// name in the middle silently renumbers those after it; only adding at the end leaves the others
// as they are.
struct GoldenEnum {
  const char* name;
  std::vector<std::string> values;
};

// The table is built on the first call and shared by later ones; callers get a constant reference
// to it. Counting from 0, "Flush Reason" has "API" as 0, "Swap" as 1 and "DO_NOT_USE" as 26.
// Entries such as "INVALID", at 8, hold a place in the count like any other. Names are kept
// exactly as spelled, with their spaces, hyphens and mixed case, since a comparison of strings
// would see each difference. In "BltLibEngine" the order is "3D", "Resolve", "2D", so "2D" is
// value 2 and "3D" is value 0.
inline const std::vector<GoldenEnum>& GoldenEnums() {
  static const std::vector<GoldenEnum> enums = {
      {"Flush Reason",
       {"API", "Swap", "OutOfSpace", "OutOfChunkedPoolSpace", "CmdMgrDestroy", "FboChanged",
        "BltDependency", "SubmitOnDraw", "INVALID", "WaitForTimestamp", "Debug", "GlFinish",
        "QueryGetData", "PerfMonitorGetData", "OutOfBuckets", "SubmitOnDispatch", "UpdateSync",
        "MapRead", "FboDestroy", "GfxMemDestroy", "SyncOpCreate", "StartOfTiledRender",
        "EndOfTiledRender", "HwDecompress", "SettingChange", "SyncOpWait", "DO_NOT_USE"}},
      {"Render Mode",
       {"Direct", "HwVizBinning", "Binning"}},
      {"Render Mode Reason",
       {"Default", "Heuristics", "Low Vert or Bin Count", "High Instancing Ratio",
        "High Vert Texture Ratio", "Inline Clear", "No Draws", "MSAA setting",
        "Invalid HwDistribution", "Surface Not Aligned", "No surfaces written",
        "Multi-pass Binning Config Failed", "Smallest Bin for surface cannot fit into gmem",
        "Per-Bucket RenderMode Setting"}},
      {"Graphics Memory Type",
       {"Any", "GfxMem", "EGL", "EGLImage", "EGLSubdriver", "EGLSurfaceDepth",
        "EGLSurfaceDepthStencil", "EGLSurfaceStencil", "EGLSurfacePbuffer", "EGLSurfacePixmap",
        "EGLSurfaceWindow", "EGLSurfaceMultisample", "GL", "GLBufferObject", "GLCommand",
        "GLContextChunkedMemPool", "GLCopyResource", "GLElementArrayBuffer", "GLGpuScopeTool",
        "GLQueryMemPool", "GLRenderbuffer", "GLRenderbufferExternal", "GLShader", "GLShaderCBuffer",
        "GLShaderPrivateMem", "GLTessBuffer", "GLTexture", "GLTextureExternal", "GLTextureImmutable",
        "GLVisibility", "GLVertexGenericAttrib", "GLCsSharedVariables", "Compiler", "BltLib",
        "UniformMemPool", "Preemption", "BinRenderCheckpoint", "CsCheckpoint"}},
      {"Khr Debug Source",
       {"LumDebugSourceApi", "LumDebugSourceEgl", "LumDebugSourceApp", "LumDebugSourceVorn",
        "LumDebugSourceOther", "LumDebugSourceThirdParty"}},
      {"Khr Debug Type",
       {"LumDebugTypeError", "LumDebugTypeDeprecated", "LumDebugTypeUndefined",
        "LumDebugTypePortability", "LumDebugTypePerformance", "LumDebugTypeOther",
        "LumDebugTypeMarker", "LumDebugTypePush", "LumDebugTypePop"}},
      {"Bucket End Reason",
       {"Unknown", "Reset", "FlushComplete", "FboSwitch", "TexWriteDependency", "ImgWriteDependency",
        "ColorAttachmentDependency", "DepthAttachmentDependency", "StencilAttachmentDependency",
        "Punt", "FullSurfaceInvalidate", "BltFramebuffer", "ReorderFailRenderModeMismatch",
        "BucketTransfer", "BindDrawFramebuffer", "FramebufferAttach", "FramebufferDetach",
        "SetDrawBuffer", "MarkBoundObjectDirty", "NotifyResourceChanged",
        "HwMetaSurfaceClearDependency", "MultiviewStateChange"}},
      {"BltLibEngine",
       {"3D", "Resolve", "2D"}},
  };
  // Returning a reference is sound because the vector is static and outlives the call.
  return enums;
}

}  // namespace lum_test
