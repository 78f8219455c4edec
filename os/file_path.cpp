// LumFile: path texts in fixed buffers.
#include "lum_file.h"

#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <new>

#include "lum_memory.h"
#include "lum_os_utils.h"
#include "platform/bionic.h"
#include "runtime/null_this.h"

namespace {

constexpr size_t kModuleNameBytes = 2048;
// Every length test below is "length + terminator and one more must not
// exceed 1023", which keeps `path` at 1022 characters or less.
constexpr size_t kPathLimit = LumFilePathBytes - 1;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "./" or "../", with either separator.
bool StartsWithDotsAndSeparator(const char* text) {
  if (text[0] != '.') return false;
  if (IsSeparator(text[1])) return true;
  return text[1] == '.' && IsSeparator(text[2]);
}

// The POSIX dirname and basename of `path`, written to the two buffers
// without touching `path`; false when either does not fit its buffer.
bool DirAndBaseName(const char* path, char* dir, size_t dirSize, char* base, size_t baseSize) {
  size_t end = strlen(path);
  if (end == 0) {
    lum_platform::Strlcpy(dir, ".", dirSize);
    lum_platform::Strlcpy(base, ".", baseSize);
    return true;
  }
  while (end > 1 && path[end - 1] == '/') --end;  // trailing slashes
  if (end == 1 && path[0] == '/') {
    lum_platform::Strlcpy(dir, "/", dirSize);
    lum_platform::Strlcpy(base, "/", baseSize);
    return true;
  }
  size_t baseStart = end;
  while (baseStart > 0 && path[baseStart - 1] != '/') --baseStart;
  const size_t baseLength = end - baseStart;
  size_t dirEnd = baseStart;
  while (dirEnd > 1 && path[dirEnd - 1] == '/') --dirEnd;  // slashes before the base
  const char* dirText = path;
  size_t dirLength = dirEnd;
  if (baseStart == 0) {
    dirText = ".";
    dirLength = 1;
  }
  if (dirLength >= dirSize || baseLength >= baseSize) return false;
  memcpy(dir, dirText, dirLength);
  dir[dirLength] = '\0';
  memcpy(base, path + baseStart, baseLength);
  base[baseLength] = '\0';
  return true;
}

}  // namespace

LumFile::LumFile() {}

LumFile::~LumFile() {}

LumFile* LumFile::Create(const char* text, int relative) {
  void* memory = LumCalloc(sizeof(LumFile), LumAllocFlagsObject, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumFile* file = ::new (memory) LumFile();  // the class's own `new` is closed
  if (file->Init(text, relative) != LumFileOk) {
    file->Destroy();
    return nullptr;
  }
  return file;
}

LumFile* LumFile::CreateCurrentModule() {
  char name[kModuleNameBytes];
  if (LumOsUtils::GetModuleName(name, sizeof name) != 1) return nullptr;
  return Create(name, 0);
}

int LumFile::Init(const char* text, int relative) { return SetPath(text, relative); }

int LumFile::SetPath(const char* text, int relative) {
  path[0] = '\0';
  if (text == nullptr) return LumFileOk;
  const size_t length = strlen(text);
  if (relative == 1 && StartsWithDotsAndSeparator(text)) {
    LumFile* module = CreateCurrentModule();
    if (module == nullptr) return LumFileFailed;
    SplitPathData parts;
    int result = LumFileFailed;
    if (module->SplitPath(&parts) == LumFileOk) {
      const size_t dirLength = strlen(parts.directory);
      if (dirLength + length + 2 <= kPathLimit) {
        // The text keeps its leading dots; nothing is collapsed here.
        memcpy(path, parts.directory, dirLength);
        path[dirLength] = '/';
        memcpy(path + dirLength + 1, text, length + 1);
        result = LumFileOk;
      }
    }
    module->Destroy();
    return result;
  }
  if (length + 1 > kPathLimit) return LumFileFailed;
  memcpy(path, text, length + 1);
  return LumFileOk;
}

int LumFile::AppendPath(const char* piece) {
  if (piece == nullptr) return LumFileFailed;
  const size_t used = strlen(path);
  const size_t length = strlen(piece);
  if (used + length + 2 > kPathLimit) return LumFileFailed;
  if (used != 0 && !IsSeparator(piece[0]) && !IsSeparator(path[used - 1])) {
    path[used] = '/';
    memcpy(path + used + 1, piece, length + 1);
  } else {
    // Both a trailing and a leading separator are kept.
    memcpy(path + used, piece, length + 1);
  }
  return LumFileOk;
}

int LumFile::AppendExtension(const char* ext) {
  const size_t used = strlen(path);
  if (used == 0 || IsSeparator(path[used - 1])) return LumFileNoExtension;
  if (ext == nullptr) return LumFileFailed;
  const size_t length = strlen(ext);
  if (used + length + 2 > kPathLimit) return LumFileFailed;
  if (path[used - 1] == '.' || ext[0] == '.') {
    // "f." and ".txt" give "f..txt": the texts are joined as they are.
    memcpy(path + used, ext, length + 1);
  } else {
    path[used] = '.';
    memcpy(path + used + 1, ext, length + 1);
  }
  return LumFileOk;
}

int LumFile::ExpandEnvironmentVars() { return LumFileOk; }

int LumFile::Cleanup() {
  ExpandEnvironmentVars();
  // Reading never falls behind writing (w <= r), and the bytes tested at r
  // and r - 1 have not been written yet, so the scan sees the text as it was.
  char* const text = path;
  ptrdiff_t w = 0;
  for (ptrdiff_t r = 0; text[r] != '\0';) {
    const bool collapsible = r >= 3 && text[r] == '.' && text[r + 1] == '.' && IsSeparator(text[r - 1]) &&
                             (IsSeparator(text[r + 2]) || text[r + 2] == '\0');
    if (!collapsible) {
      text[w++] = text[r++];
      continue;
    }
    // p: the last character of the component before the separator that
    // precedes the dots, in the output.
    const ptrdiff_t p = w - 2;
    if (p >= 0 && text[p] == '/') {
      w = p + 1;
    } else {
      ptrdiff_t q = p - 1;
      while (q >= 0 && text[q] != '/') --q;  // a '\\' does not stop the search
      w = q >= 0 ? q + 1 : 0;
    }
    if (text[r + 2] == '\0') break;
    r += 3;
  }
  text[w] = '\0';
  return LumFileOk;
}

int LumFile::SplitPath(SplitPathData* out) {
  if (out == nullptr) return LumFileFailed;
  out->directory = directory;
  out->fileName = fileName;
  out->extension = extension;
  char dir[LumFileDirectoryBytes];
  char base[LumFileNameBytes];
  if (!DirAndBaseName(path, dir, sizeof dir, base, sizeof base)) return LumFileFailed;
  memcpy(directory, dir, strlen(dir) + 1);
  memcpy(fileName, base, strlen(base) + 1);
  if (char* dot = strrchr(fileName, '.')) {
    // Cut to 31 characters; without a dot the extension keeps what it had.
    lum_platform::Strlcpy(extension, dot + 1, sizeof extension);
    *dot = '\0';
  }
  return LumFileOk;
}

bool LumFile::Exists() const {
  struct stat info;
  return stat(path, &info) == 0;
}

uint32_t LumFile::GetRelativeTimestamp() const {
  struct stat info;
  if (stat(path, &info) != 0) return 0;
  struct tm reference = {};
  reference.tm_year = 113;  // 2013
  reference.tm_mday = 1;
  reference.tm_isdst = 0;
  const double seconds = difftime(info.st_mtime, mktime(&reference));
  // Through single precision: above 2^24 seconds the result moves in steps.
  const float rounded = static_cast<float>(seconds);
  // NaN fails both tests and gives 0 as well.
  if (!(rounded >= 0.0f)) return 0;
  if (rounded >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(rounded);
}

void LumFile::Destroy() {
  LumFile* const self = lum_runtime::ThisMaybeNull(this);
  if (self == nullptr) return;
  delete self;  // the virtual deleting destructor frees with LumFree
}
