// A file a subcommand writes (report -o): never one of its inputs, and
// whole or not there at all.
#pragma once

#include <string>
#include <vector>

namespace lumlog {

// True, after saying so on standard error with both names, when `output`
// exists and is the same file as one of `inputs` ("-": standard input),
// through whatever path or link: compared by device and inode.
bool OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

// Written under a temporary name in the output's directory and renamed to
// it by Commit, so that a run that fails (or is killed) leaves the old file
// or none, never half a page. The temporary file goes with the object when
// not committed, and with a run ended by the mapping guard.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // False, with the reason on standard error, when it cannot be written.
  bool Open();
  bool Write(const char* data, size_t size);
  bool Commit();

 private:
  bool Fail();
  std::string path_, temp_;
  int fd_ = -1;
};

}  // namespace lumlog
