// The subcommands of lum-binlog that live in files of their own.
#pragma once

#include <cstdint>
#include <string>

namespace lumlog {

// report -o FILE.html: returns the exit status.
int RunReport(const std::string& logPath, const std::string& htmlPath);

// synth -o FILE: a synthetic log of at least `size` bytes written through
// the library's LumBinLog; returns the exit status.
int RunSynth(const std::string& path, uint64_t size, unsigned seed);

}  // namespace lumlog
