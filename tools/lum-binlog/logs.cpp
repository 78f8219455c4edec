/*
 * Turns command arguments into a list of log files, with what their names and file times say. Each
 * directory is scanned and sorted by itself, then appended, so the order of the arguments is kept.
 * A file given directly is listed without being opened, even if its name does not parse, and its
 * createdNs stays 0. Picking the newest log uses the same scan but compares times across all
 * processes.
 */
#include "tools/lum-binlog/logs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/lum-binlog/reader/escape.h"

namespace lumlog {
namespace {

constexpr char kPrefix[] = "lum_bin_log_";

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = strlen(end);
  // Without the size test, s.size() - n would wrap for a short name.
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

int64_t CreatedNs(const std::string& path) {
#ifdef STATX_BTIME
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    // Not every file system keeps birth times; stx_mask tells whether stx_btime was filled in.
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
#endif
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// "d/lum_bin_log_42_7f00.2.bin.gz" gives pid 42, context "7f00" and sequence 2. The log is written
// to only on success, so a failed parse keeps its defaults.
bool ParseLogName(const std::string& path, LogFile* log) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (EndsWith(name, ".gz")) name.resize(name.size() - 3);
  else if (EndsWith(name, ".zst")) name.resize(name.size() - 4);
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || !EndsWith(name, ".bin")) return false;
  // The prefix has no '.', so it cannot overlap ".bin" and the length cannot wrap; it is 0 for
  // "lum_bin_log_.bin".
  std::string rest = name.substr(sizeof kPrefix - 1, name.size() - (sizeof kPrefix - 1) - 4);
  size_t i = 0;
  // At most 19 digits are read, which fit 64 bits; a 20th then fails the test for '_'.
  uint64_t pid = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 19) pid = pid * 10 + uint64_t(rest[i++] - '0');
  if (i == 0 || i >= rest.size() || rest[i] != '_') return false;
  const size_t c = ++i;
  while (i < rest.size() && isxdigit(static_cast<unsigned char>(rest[i]))) ++i;
  if (i == c) return false;
  unsigned sequence = 1;
  if (i < rest.size()) {
    // ".N" of a later log of the same context field.
    if (rest[i] != '.' || i + 1 == rest.size()) return false;
    // The bound is tested before each digit is added, so n stays at or below 1000000009 and cannot
    // overflow.
    unsigned n = 0;
    for (size_t k = i + 1; k < rest.size(); ++k) {
      if (rest[k] < '0' || rest[k] > '9' || n > 100000000) return false;
      n = n * 10 + unsigned(rest[k] - '0');
    }
    sequence = n;
  }
  log->named = true;
  log->pid = pid;
  log->context = rest.substr(c, i - c);
  log->sequence = sequence;
  return true;
}

void OrderLogs(std::vector<LogFile>& logs) {
  // The path as last key makes the order independent of the one readdir gives.
  std::stable_sort(logs.begin(), logs.end(), [](const LogFile& a, const LogFile& b) {
    if (a.named != b.named) return a.named;
    if (a.pid != b.pid) return a.pid < b.pid;
    if (a.createdNs != b.createdNs) return a.createdNs < b.createdNs;
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return a.path < b.path;
  });
}

namespace {

// The log files of a directory, unordered; false when it cannot be read.
bool ScanDirectory(const std::string& dir, std::vector<LogFile>* found) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  const std::string base = EndsWith(dir, "/") ? dir : dir + "/";
  while (const dirent* e = readdir(d)) {
    LogFile log;
    log.path = base + e->d_name;
    // This also drops "." and "..", before any stat call.
    if (!ParseLogName(log.path, &log)) continue;
    struct stat fst {};
    // stat follows symbolic links, so a link to a regular file counts; a file removed since it was
    // listed is skipped.
    if (stat(log.path.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode)) continue;
    log.createdNs = CreatedNs(log.path);
    found->push_back(std::move(log));
  }
  closedir(d);
  return true;
}

}  // namespace

// A directory that cannot be read gives "" too, just as an empty one does.
std::string NewestLog(const std::string& dir) {
  std::vector<LogFile> found;
  if (!ScanDirectory(dir, &found) || found.empty()) return "";
  const LogFile* newest = &found[0];
  for (const LogFile& f : found)
    if (f.createdNs > newest->createdNs || (f.createdNs == newest->createdNs && f.path > newest->path)) newest = &f;
  return newest->path;
}

bool IsDirectory(const std::string& arg) {
  struct stat st {};
  // A path that stat fails on counts as no directory, so ListLogs lists it as a file.
  return arg != "-" && stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends to logs; when it returns false, those of earlier arguments may already be there.
bool ListLogs(const std::vector<std::string>& args, std::vector<LogFile>* logs) {
  for (const std::string& arg : args) {
    if (IsDirectory(arg)) {
      std::vector<LogFile> found;
      if (!ScanDirectory(arg, &found)) {
        fprintf(stderr, "lum-binlog: cannot read the directory %s: %s\n", Visible(arg).c_str(), strerror(errno));
        return false;
      }
      if (found.empty()) {
        fprintf(stderr, "lum-binlog: %s holds no log (files lum_bin_log_*.bin, .bin.gz or .bin.zst)\n",
                Visible(arg).c_str());
        return false;
      }
      OrderLogs(found);
      for (LogFile& f : found) logs->push_back(std::move(f));
      continue;
    }
    LogFile log;
    log.path = arg;
    ParseLogName(arg, &log);
    logs->push_back(std::move(log));
  }
  return true;
}

}  // namespace lumlog
