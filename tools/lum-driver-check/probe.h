// The part of lum-driver-check that loads the driver, as the library would:
// in a child process, so that a driver that crashes or hangs while it loads
// or in "InitLum" cannot take the tool down. The child writes what it finds
// into a shared record as it goes; the parent reads it after the child ended
// (whole or not), so a crash still leaves everything up to the crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lum_egl_entry.h"

namespace lumcheck {

enum class Stage : uint32_t {
  kStart,
  kLoadLibrary,
  kLoadDriver,
  kResolveImports,
  kInitLum,
  kInitLumProfile,
  kDone,
};
const char* StageName(Stage stage);

enum class ImportState : uint8_t {
  kUnknown,      // not looked at (the child ended first)
  kFromLibrary,  // resolves into the library
  kFromOther,    // resolves into another object
  kUnresolved,
  kOtherCopy,  // a library name, bound to another copy of the library
};

enum class SlotChange : uint8_t {
  kNone,
  kFilled,    // null before, a function after
  kReplaced,  // another function
  kCleared,   // null after
};

struct ProbeRequest {
  std::string driver;
  std::string library;               // path or soname to load first
  std::vector<std::string> imports;  // the driver's undefined dynamic symbols
  std::vector<std::string> needed;   // the driver's DT_NEEDED names
  unsigned timeoutSeconds = 20;
};

struct ProbeResult {
  Stage stage = Stage::kStart;  // last stage begun
  bool finished = false;        // the child reached kDone
  int exitSignal = 0;           // the child died of this signal
  int exitStatus = 0;           // or ended with this status
  bool timedOut = false;
  std::string childError;  // the child could not be started

  bool libraryLoaded = false;
  std::string libraryError;
  std::string libraryPath;
  bool libraryTable = false;  // the library's own table was used

  bool driverLoaded = false;
  std::string driverError;  // the linker's message

  std::vector<ImportState> imports;        // parallel to the request's imports
  std::vector<std::string> importOrigins;  // object of each resolved import

  bool initLumFound = false;
  bool initLumCalled = false;
  bool initLumReturned = false;
  int32_t initLumResult = 0;
  bool slotFilled[LumEglSlotCount] = {};  // as "InitLum" left them
  bool profileFound = false;
  bool profileReturned = false;
  // What "InitLumProfile" did to each slot, and the table after it: the one
  // the library's calls use (without "InitLumProfile", slotFilled).
  SlotChange profileChange[LumEglSlotCount] = {};
  bool slotFinal[LumEglSlotCount] = {};

  unsigned ProfileChangedSlots() const {
    unsigned n = 0;
    for (SlotChange change : profileChange) n += change != SlotChange::kNone ? 1 : 0;
    return n;
  }
};

ProbeResult RunProbe(const ProbeRequest& request);

}  // namespace lumcheck
