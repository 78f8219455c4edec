// The logs a subcommand reads: the files it is given, and the log files of
// the directories it is given (a device's /data/misc/gpu/, a run's copy of
// it), with what their names say.
//
// A log's name is lum_bin_log_PID_CONTEXT.bin, where PID is the writing
// process's ID in decimal and CONTEXT the context's field in hex; a later
// log of the same context field in the same process adds ".N" before
// ".bin"; a log compressed by its user ends in ".gz" or ".zst". Names are
// read tolerantly: a file given by name is read whatever its name, and
// without a process ID and context when its name has none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumlog {

struct LogFile {
  std::string path;
  bool named = false;   // the name gave a process ID and a context
  uint64_t pid = 0;
  std::string context;  // as written in the name (hex)
  unsigned sequence = 1;  // 1, or N of a ".N" name
  int64_t createdNs = 0;  // birth time (or modification time) of the file
};

// What a log file's name says; false when it is not of the form above.
bool ParseLogName(const std::string& name, LogFile* log);

// `arg` names a directory ("-" is standard input, never one).
bool IsDirectory(const std::string& arg);

// The logs of `args`, in order: each file as given, each directory's log
// files (names lum_bin_log_*.bin, .bin.gz, .bin.zst) in the order of
// OrderLogs. False, with the reason on standard error, when an argument
// cannot be read or a directory holds no log.
bool ListLogs(const std::vector<std::string>& args, std::vector<LogFile>* logs);

// The order of a directory's logs, which is also how diff pairs the logs of
// two runs: by process ID, and within a process in the order it created its
// contexts (the files' birth times where the file system keeps them, else
// their modification times; the ".N" sequence and the name break ties).
void OrderLogs(std::vector<LogFile>& logs);

// The log of directory `dir` made last (by the files' times, whatever the
// process), or "" when it holds none (top DIR).
std::string NewestLog(const std::string& dir);

}  // namespace lumlog
