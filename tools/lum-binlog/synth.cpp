#include "tools/lum-binlog/lum_binlog.h"

#include <cstdio>

namespace lumlog {

int RunSynth(const std::string&, uint64_t, unsigned) {
  fprintf(stderr, "lum-binlog: synth is not available yet\n");
  return 1;
}

}  // namespace lumlog
