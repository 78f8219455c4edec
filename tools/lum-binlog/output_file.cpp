/*
 * Guards inputs against being overwritten and makes an output appear in one step. Open creates the
 * temporary file, Write fills it, and Commit closes and renames it; without a successful Commit
 * the destructor deletes it.
 */
#include "tools/lum-binlog/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "tools/lum-binlog/reader/mapping_guard.h"

namespace lumlog {

bool OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return false;  // not there yet: no input
  for (const std::string& in : inputs) {
    struct stat st;
    // An input that cannot be examined is skipped, not reported.
    if ((in == "-" ? fstat(0, &st) : stat(in.c_str(), &st)) != 0) continue;
    if (st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
      fprintf(stderr, "lum-binlog: the output %s is the input %s: it would be written over; name another output\n",
              output.c_str(), in == "-" ? "(standard input)" : in.c_str());
      return true;
    }
  }
  return false;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) {
    RemoveOnGuardExit(nullptr);
    unlink(temp_.c_str());
  }
}

// Reads errno, so it has to run straight after the call that failed.
bool OutputFile::Fail() {
  fprintf(stderr, "lum-binlog: cannot write %s: %s\n", path_.c_str(), strerror(errno));
  return false;
}

bool OutputFile::Open() {
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // In the output's own directory, since rename cannot cross file systems: "out/a.html" gives
  // "out/.a.html.XXXXXX".
  std::string temp = dir + "." + base + ".XXXXXX";
  fd_ = mkostemp(&temp[0], O_CLOEXEC);
  if (fd_ < 0) return Fail();
  temp_ = temp;
  RemoveOnGuardExit(temp_.c_str());
  // As a file created by open(2) would be: 0666 less the umask.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool OutputFile::Write(const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the data; the loop goes on from there.
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail();
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool OutputFile::Commit() {
  const int fd = fd_;
  // Cleared first, so that the destructor does not close it again even when close fails. On
  // failure temp_ stays set, and the destructor unlinks the file.
  fd_ = -1;
  if (close(fd) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) return Fail();
  RemoveOnGuardExit(nullptr);
  temp_.clear();
  return true;
}

}  // namespace lumlog
