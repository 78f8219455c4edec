// Entry tracing and the graphics memory view.
#include <string.h>

#include <cstdint>

#include "lum_debug.h"
#include "lum_debug_trace.h"
#include "lum_os_utils.h"

namespace {

constexpr size_t kTraceLineBytes = 4096;

// The mask is read anew at every test: the driver may switch groups at any time.
bool GroupsEnabled(uint32_t groups) { return (groups & g_lumDbgInfo.groupMask) != 0; }

// One process-wide view, zero at load; callers do not share it across threads.
uint32_t g_view[LumDbgViewWords];

}  // namespace

LumDbgEntryPointAuto::LumDbgEntryPointAuto(const char* name, uint32_t groupBits)
    : functionName(nullptr), groups(groupBits) {
  if (name == nullptr || !GroupsEnabled(groups)) return;
  functionName = name;
  char line[kTraceLineBytes];
  LumOsUtils::Snprintf(line, sizeof line, "entering %s(). \n", name);
  if (GroupsEnabled(groups)) LumDbgOutputMsg("%s", line);
}

LumDbgEntryPointAuto::~LumDbgEntryPointAuto() {
  if (functionName == nullptr || !GroupsEnabled(groups)) return;
  char line[kTraceLineBytes];
  LumOsUtils::Snprintf(line, sizeof line, "leaving %s(). \n", functionName);
  if (GroupsEnabled(groups)) LumDbgOutputMsg("%s", line);
}

uint32_t* LumDbgViewGraphicsMem(void* source, unsigned int wordCount) {
  memset(g_view, 0, sizeof g_view);
  const size_t words = wordCount < LumDbgViewWords ? wordCount : LumDbgViewWords;
  if (words != 0) memcpy(g_view, source, words * sizeof g_view[0]);
  return g_view;
}
