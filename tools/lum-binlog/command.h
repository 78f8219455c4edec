// What the command line asked lum-binlog for: the one value every
// subcommand is set up from (main.cpp), and the subcommands over many logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lum-binlog/logs.h"
#include "tools/lum-binlog/pipeline.h"

namespace lumlog {

struct Command {
  std::string name;
  std::vector<std::string> files;
  ReadOptions read;
  std::string kind;    // csv
  std::string output;  // report, synth
  bool json = false;   // diff
  std::string sizeText = "64M";  // synth
  unsigned seed = 1, fps = 0;
  uint64_t frames = 0;
  unsigned jobs = 0;   // -j: threads for many logs (0: one per CPU)
  bool each = false;   // stats --each
};

// dump, json, csv, stats, check and schema over several logs (or a
// directory's): each log decoded on one of up to c.jobs threads, the output
// in the order of the logs; returns the exit status.
int ReadMany(const Command& c, const std::vector<LogFile>& logs);

}  // namespace lumlog
