/*
 * Builds the reading chain: the input's descriptor feeds a byte source, and the source feeds the
 * Reader.
 */
#include "tools/lum-binlog/pipeline.h"

namespace lumlog {

Pipeline::Pipeline(const std::string& path, const ReadOptions& options, std::string* errors)
    : path_(path),
      options_(options),
      in_(path, errors),
      follower_(in_.fd(), options.idleSeconds),
      diag_(path, errors),
      errors_(errors) {
  // reader_ stays null, which is how ok() reports the failure.
  if (!in_.ok()) return;
  if (path != "-") follower_.path = path;
  follower_.beforeWait = [] { fflush(stdout); };
  if (options_.follow) {
    CatchStopSignals();
    source_ = std::make_unique<FollowSource>(in_.fd(), &follower_);
  } else {
    source_ = SourceFor(in_.fd(), options_.mapped);
  }
  reader_ = std::make_unique<Reader>(source_.get());
}

void Pipeline::FlushBeforeWait(Output* out) {
  // Replaces the constructor's hook, hence the second fflush; `out` must outlive any later wait.
  follower_.beforeWait = [out] {
    if (out) out->Flush();
    fflush(stdout);
  };
}

}  // namespace lumlog
