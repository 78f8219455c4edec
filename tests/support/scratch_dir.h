// A private scratch directory for one test, made current while it lives.
//
// The test flavour of the library prefixes every fixed device path with
// ".", so a test that creates "vendor/lib64/egl/..." or "sys/devices/..."
// in its scratch directory controls what the library finds there.
#pragma once

#include <string>

namespace lum_test {

class ScratchDir {
 public:
  ScratchDir();   // mkdtemp under $TMPDIR (or /tmp) and chdir into it
  ~ScratchDir();  // chdir back and remove the tree
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `contents` to `relative` (parents made as needed).
  void WriteFile(const std::string& relative, const std::string& contents) const;
  // Makes `relative` a symbolic link to `target` (parents made as needed).
  void Symlink(const std::string& target, const std::string& relative) const;
  void Remove(const std::string& relative) const;

 private:
  void MakeParents(const std::string& relative) const;
  std::string path_;
  std::string previous_;
};

}  // namespace lum_test
