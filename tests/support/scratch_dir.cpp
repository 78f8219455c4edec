/*
 * Gives a test its own temporary directory and makes it the current one, then returns to the
 * previous directory and deletes the tree on destruction. The helpers take paths relative to that
 * directory, and those that create entries make the parent directories first.
 */
#include "tests/support/scratch_dir.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace lum_test {

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  const char* tmp = getenv("TMPDIR");
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lum-test-XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = made;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir failed for " << path_;
}

ScratchDir::~ScratchDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
  // FTW_DEPTH visits contents before their directory, since remove needs it empty; FTW_PHYS keeps
  // links from being followed, so their targets outside the tree survive.
  if (!path_.empty()) nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

void ScratchDir::MakeParents(const std::string& relative) const {
  // For "a/b/c.txt" this makes "a", then "a/b"; the last component is left to the caller. mkdir's
  // result is ignored because a parent may already exist.
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    mkdir((path_ + "/" + relative.substr(0, slash)).c_str(), 0755);
  }
}

void ScratchDir::WriteFile(const std::string& relative, const std::string& contents) const {
  MakeParents(relative);
  std::ofstream out(path_ + "/" + relative, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) ADD_FAILURE() << "cannot write " << relative;
}

void ScratchDir::Symlink(const std::string& target, const std::string& relative) const {
  MakeParents(relative);
  // symlink fails if the name exists, so any earlier file or link there is unlinked first.
  std::string link = path_ + "/" + relative;
  ::unlink(link.c_str());
  if (::symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink failed: " << link;
}

void ScratchDir::Remove(const std::string& relative) const {
  ::unlink((path_ + "/" + relative).c_str());
}

}  // namespace lum_test
