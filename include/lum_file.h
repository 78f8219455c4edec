// LumFile: one file-system path in a fixed buffer, with the text operations
// the driver builds paths with (relative to this library's directory, join,
// extension, ".." collapsing, split) and two queries of the file system.
//
// No operation opens the file, and only Create and a relative SetPath
// allocate. Every text operation checks the length first and leaves `path`
// unchanged (SetPath: empty) when the result would not fit; `path` never
// holds more than 1022 characters. Objects come only from Create or
// CreateCurrentModule and end only through Destroy. An object has no lock:
// one thread uses it at a time.
#pragma once

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"

// Result codes of the text operations.
enum : int {
  LumFileOk = 0,
  LumFileFailed = 1,      // does not fit, no module path, cannot split
  LumFileNoExtension = 7, // AppendExtension on "" or a path ending in a separator
};

enum : uint32_t {
  LumFilePathBytes = 1024,
  LumFileDirectoryBytes = 1024,
  LumFileNameBytes = 256,
  LumFileExtensionBytes = 32,
};

class LUM_EXPORT LumFile {
 public:
  // Points at the object's own fields; valid while the object lives.
  struct SplitPathData {
    char* directory;
    char* fileName;
    char* extension;
  };

  LumFile();            // installs the virtual table only; fields come zeroed
  virtual ~LumFile();   // does nothing

  // The deleting destructor releases the object with LumFree. Objects come
  // only from Create, so `new` (placement too) does not compile.
  static void operator delete(void* block) { LumFree(block, LumFreeFlagsObject); }
  LUM_UNAVAILABLE("objects come from LumFile::Create or CreateCurrentModule and end with Destroy")
  static void* operator new(std::size_t) LUM_UNAVAILABLE_BODY;
  LUM_UNAVAILABLE("objects come from LumFile::Create or CreateCurrentModule and end with Destroy")
  static void* operator new[](std::size_t) LUM_UNAVAILABLE_BODY;

  // `relative` 1 resolves a text that starts with "./" or "../" (either
  // separator) against this library's directory. Null when the path cannot
  // be set or on exhaustion.
  static LumFile* Create(const char* path, int relative);
  static LumFile* CreateCurrentModule();  // this library's own file
  int Init(const char* path, int relative);  // as SetPath
  int SetPath(const char* path, int relative);  // null text: empty path, 0
  int AppendPath(const char* piece);
  int AppendExtension(const char* extension);  // with or without its dot
  int ExpandEnvironmentVars();  // 0; expands nothing
  int Cleanup();                // collapses ".." components; 0
  // Directory, file name without extension and extension by the POSIX
  // dirname and basename rules; 1 when `out` is null or a part does not fit.
  int SplitPath(SplitPathData* out);
  bool Exists() const;
  // Seconds from 1 January 2013 00:00 local time to the modification time,
  // through single precision; 0 before it or for a missing file.
  uint32_t GetRelativeTimestamp() const;
  void Destroy();  // null object: nothing

  char path[LumFilePathBytes];
  char directory[LumFileDirectoryBytes];
  char fileName[LumFileNameBytes];
  char extension[LumFileExtensionBytes];
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(__builtin_offsetof(LumFile, path) == 8 && __builtin_offsetof(LumFile, directory) == 8 + 1024 &&
                  __builtin_offsetof(LumFile, fileName) == 8 + 2048 &&
                  __builtin_offsetof(LumFile, extension) == 8 + 2048 + 256 && sizeof(LumFile) == 8 + 2048 + 256 + 32,
              "LumFile layout: virtual table pointer, then path, directory, fileName, extension");
#pragma GCC diagnostic pop
