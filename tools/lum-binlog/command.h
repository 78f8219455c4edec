// What the command line asked lum-binlog for: the one value every
// subcommand is set up from (main.cpp), and the subcommands over many logs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lum-binlog/logs.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {

struct Command {
  std::string name;
  std::vector<std::string> files;
  ReadOptions read;
  std::string kind;    // csv
  std::string output;  // report, synth
  bool json = false;   // diff, frame
  std::string sizeText = "64M";  // synth
  unsigned seed = 1, fps = 0;
  uint64_t frames = 0;
  unsigned jobs = 0;   // -j: threads for many logs (0: one per CPU)
  bool each = false;   // stats --each
  std::string frameRange;  // report --frames
  uint64_t frame = 0;  // frame N
};

// What stats (and the report of many logs) keeps of each log: its line in
// the table, what the totals add up, and with --each its own summary.
struct LogStats {
  bool opened = false;
  int status = 0;
  std::string state;
  uint64_t records = 0, bytes = 0, definitionBytes = 0, frames = 0;
  std::array<uint64_t, Summary::kCounters> totals{};
  uint64_t binned = 0, modes = 0;  // buckets rendered binning, and all with a mode
  uint64_t khrMessages = 0, khrErrors = 0, driverFlows = 0, driverFlowErrors = 0;
  uint64_t decodingErrors = 0, decodingWarnings = 0;
  std::vector<std::pair<std::string, uint64_t>> kinds;
  std::array<std::vector<std::pair<std::string, uint64_t>>, kHistogramCount> histograms;
  std::string text;    // --each
  std::string errors;  // what it says on standard error
};

void CollectStats(const Summary& summary, const Reader& reader, LogStats* stats);
// Adds a log's counts (not its kinds, histograms or texts) to the totals `all`.
void AddCounts(LogStats* all, const LogStats& s);

// dump, json, csv, stats, check and schema over several logs (or a
// directory's): each log decoded on one of up to c.jobs threads, the output
// in the order of the logs; returns the exit status.
int ReadMany(const Command& c, const std::vector<LogFile>& logs);

}  // namespace lumlog
