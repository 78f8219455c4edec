// The driver's entry symbols and its load and unload.
//
// "InitLum" opens the system EGL, fills the table, fills g_lumDbgInfo from
// the system properties and creates the driver state. The library unmaps the
// driver when the last thread that used EGL calls eglReleaseThread; the
// unload handler then ends every context record, so each binary log is
// closed whole, and a later EGL call loads the driver afresh.
//
// System properties read (host stand-in file, see properties.cpp):
//   debug.lum.binlog  boolean; a binary log per context, with the KHR
//                     messages copied into it (default off)
//   debug.lum.groups  number; g_lumDbgInfo's groupMask (default 0)
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include "egl_calls.h"
#include "host_driver.h"
#include "lum_debug.h"

#define HOST_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace host_driver {
namespace {

pid_t g_loadedPid;  // process that ran "InitLum"

__attribute__((destructor)) void OnUnload() {
  DestroyState();
  CloseSystemEgl();
}

}  // namespace
}  // namespace host_driver

HOST_DRIVER_EXPORT int32_t InitLum(LumEglInterface* table) {
  using namespace host_driver;
  // The library's loader calls in from its own code.
  const void* library = __builtin_return_address(0);
  if (table == nullptr || table->size != sizeof(LumEglInterface)) return 0;
  // The runtime this driver binds to must be the library that loads it:
  // with two copies in the process (one loaded privately under another
  // name), records and settings would land in the wrong one.
  if (table != &EglEntry::s_eglLumIf) {
    LumDbgOutputMsg("host driver: loaded by a different copy of libLUMEGL_talven than it runs on");
    return 0;
  }
  if (!OpenSystemEgl(library)) return 0;
  const bool binaryLogs = PropertyGetBool("debug.lum.binlog", false);
  g_lumDbgInfo.outputMode = LumDbgOutputModeLog;
  g_lumDbgInfo.outputFile = nullptr;
  g_lumDbgInfo.groupMask = PropertyGetUint("debug.lum.groups", 0);
  g_lumDbgInfo.debugFlags = binaryLogs ? static_cast<uint32_t>(LumDbgFlagKhrToBinLog) : 0u;
  if (!CreateState(binaryLogs)) return 0;
  g_loadedPid = getpid();
  FillTable(table);
  return 1;
}

// No profiler on the host: the table stays as "InitLum" filled it. The
// library calls this at the first EGL call of a process, so in a forked
// child it renews the state lock, which a thread of the parent may have held.
HOST_DRIVER_EXPORT int32_t InitLumProfile(LumEglInterface* table) {
  using namespace host_driver;
  if (getpid() != g_loadedPid) {
    RenewStateLockAfterFork();
    g_loadedPid = getpid();
  }
  return 1;
}

// Whether the driver records calls of the EGL or GLES function `name` in a
// context's binary log (with debug.lum.binlog on), for programs that say so,
// such as the demo; an EGL call that fails is always recorded as a KHR
// message. Not part of any API.
HOST_DRIVER_EXPORT int32_t LumHostDriverRecordsCall(const char* name) {
#define HOST_RECORDED(name, own, fails, recorded, keepsError) recorded ? #name : nullptr,
  static const char* const kEgl[] = {HOST_EGL_CALLS(HOST_RECORDED)};
#undef HOST_RECORDED
  if (name == nullptr) return 0;
  for (const char* egl : kEgl) {
    if (egl != nullptr && strcmp(egl, name) == 0) return 1;
  }
  return host_driver::GlRecorded(name) ? 1 : 0;
}
