// LumFile's text operations on arbitrary texts: set, append a piece and an
// extension, collapse "..", split. The input is a flag byte and up to three
// texts separated by zero bytes. Checked: the result codes, the 1022-
// character limit, that a failed operation changes nothing, that collapsing
// never lengthens the path, and the bounds of the split fields.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lum_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

size_t Length(const char* field, size_t size) {
  const size_t length = strnlen(field, size);
  Check(length < size);  // terminated within the field
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string pieces[3];
  size_t piece = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      if (++piece == 3) break;
      continue;
    }
    pieces[piece] += static_cast<char>(data[i]);
  }

  LumFile* file = LumFile::Create(pieces[0].c_str(), flags & 1);
  if (file == nullptr) {
    Check(pieces[0].size() >= 1023 || (flags & 1));
    return 0;
  }
  Check(Length(file->path, sizeof file->path) <= 1022);

  std::string before = file->path;
  int result = file->AppendPath(pieces[1].c_str());
  Check(result == 0 || result == 1);
  if (result != 0) Check(before == file->path);
  Check(Length(file->path, sizeof file->path) <= 1022);

  before = file->path;
  result = file->AppendExtension(pieces[2].c_str());
  Check(result == 0 || result == 1 || result == 7);
  if (result != 0) Check(before == file->path);
  Check(Length(file->path, sizeof file->path) <= 1022);

  if (flags & 2) {
    before = file->path;
    Check(file->Cleanup() == 0);
    Check(Length(file->path, sizeof file->path) <= before.size());
  }

  LumFile::SplitPathData parts;
  result = file->SplitPath(&parts);
  Check(result == 0 || result == 1);
  Check(parts.directory == file->directory && parts.fileName == file->fileName &&
        parts.extension == file->extension);
  Length(file->directory, sizeof file->directory);
  Length(file->fileName, sizeof file->fileName);
  Length(file->extension, sizeof file->extension);

  file->Destroy();
  return 0;
}
