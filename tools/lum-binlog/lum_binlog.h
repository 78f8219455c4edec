// What the subcommands of lum-binlog share, and those that live in files of
// their own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/reader/mapping_guard.h"

namespace lumlog {

// What lum-binlog says on standard error, or (`to` set) kept to be said
// later, in the order of the logs rather than of the threads.
inline void Say(std::string* to, const std::string& line) {
  if (to) *to += line;
  else fputs(line.c_str(), stderr);
}

// Opens the file (or standard input for "-") and reports why it cannot.
// A regular file is named to the mapping guard, which turns a read past
// the end of a file cut while it is read into an error (exit 1).
class Input {
 public:
  explicit Input(const std::string& path, std::string* errors = nullptr) : path_(path), errors_(errors) {
    fd_ = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Say(errors, "lum-binlog: cannot open " + path + ": " + strerror(errno) + "\n");
      return;
    }
    struct stat st;
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = uint64_t(st.st_size);
      NameGuardedFile(fd_, path_.c_str());
    }
  }
  ~Input() {
    if (fd_ >= 0) ForgetGuardedFile(fd_);
    if (fd_ > 0) close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // A regular file that is shorter now than when it was opened (cut while
  // it was read: what was read past the cut may be zeros) says so, with the
  // offset where its data now ends; true then.
  bool ReportShrunk() const {
    struct stat st;
    if (size_ == UINT64_MAX || fstat(fd_, &st) != 0 || uint64_t(st.st_size) >= size_) return false;
    Say(errors_, "lum-binlog: " + path_ + ": error at " + OffsetText(uint64_t(st.st_size)) + ": the file was cut to " +
                     std::to_string(st.st_size) + " bytes while it was read\n");
    return true;
  }

 private:
  std::string path_;
  std::string* errors_;
  int fd_;
  uint64_t size_ = UINT64_MAX;  // of a regular file, when opened
};

// Diagnostics go to standard error, so that standard output stays clean:
// every error, the first kShown warnings and how many more there were.
class DiagnosticPrinter {
 public:
  static constexpr uint64_t kShown = 20;
  explicit DiagnosticPrinter(const std::string& path, std::string* to = nullptr) : path_(path), to_(to) {}
  ~DiagnosticPrinter() { Finish(); }
  // Says how many warnings were not shown (once).
  void Finish() {
    if (shown_ < seen_) Say(to_, "lum-binlog: " + path_ + ": " + std::to_string(seen_ - shown_) + " more warnings not shown\n");
    seen_ = shown_;
  }
  DiagnosticPrinter(const DiagnosticPrinter&) = delete;
  DiagnosticPrinter& operator=(const DiagnosticPrinter&) = delete;
  void Print(const Diagnostic& d) {
    ++seen_;
    if (d.level == Diagnostic::kWarning && shown_ >= kShown) return;
    ++shown_;
    Say(to_, "lum-binlog: " + path_ + ": " + (d.level == Diagnostic::kError ? "error" : "warning") + " at " +
                 OffsetText(d.offset) + ": " + d.message + "\n");
  }

 private:
  std::string path_;
  std::string* to_;
  uint64_t seen_ = 0;
  uint64_t shown_ = 0;
};

// The exit status of a decoding command once the reader is done: 1 for a
// file that cannot be read or decoded, and with `strict` for one cut short.
inline int Status(const Reader& reader, bool strict) {
  if (reader.failed() && !reader.truncated()) return 1;
  if (reader.truncated() && strict) return 1;
  return 0;
}

struct FrameRange;
// report -o FILE.html: of one log, or of two drawn in the same charts, with
// the frame view holding `range` too (frame_view.h); returns the exit status.
int RunReport(const std::vector<std::string>& logPaths, const std::string& htmlPath, const FrameRange& range);

struct LogFile;
// report -o FILE.html of many logs (or a directory's): the table of the logs,
// their totals, and each log's charts drawn when its section is opened.
int RunReportMany(const std::vector<LogFile>& logs, const std::string& title, const std::string& htmlPath,
                  unsigned jobs);

// diff A B: 0 when the logs agree, 1 when they differ, 2 on bad input.
int RunDiff(const std::string& a, const std::string& b, bool json);

struct LogFile;
// diff DIR_A DIR_B: the logs of two runs paired (PairLogs in diff.cpp), each
// pair compared; the same exit statuses, unpaired logs making the runs differ.
int RunDiffRuns(const std::string& dirA, const std::vector<LogFile>& a, const std::string& dirB,
                const std::vector<LogFile>& b, bool json);

// frame N FILE: frame N's render passes as text, or with `json` as one
// JSON object; 1 when the log has no frame N (said on standard error).
int RunFrame(const std::string& path, uint64_t number, bool json);

// top FILE: the live terminal view; returns the exit status.
int RunTop(const std::string& path);

// synth -o FILE: a synthetic log of at least `size` bytes (or of `frames`
// frames) written through the library's LumBinLog; with `fps`, written live
// at that rate in place; returns the exit status.
int RunSynth(const std::string& path, uint64_t size, unsigned seed, unsigned fps, uint64_t frames);

}  // namespace lumlog
