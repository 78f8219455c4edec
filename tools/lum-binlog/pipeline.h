// The one way lum-binlog reads a log: a source (a mapped file, a pipe or
// standard input, a file followed as it grows) feeds the decoder, which
// hands every item to the subcommand's consumers in turn.
//
// A consumer is any value with `void Take(const Item&)`; it may also have
// `void Prepare(Reader&)` (called once before the first item: what it reads,
// Reader::ReadValuesOf and CountOnly) and `void End(const Reader&)` (after
// the last, with the reader still alive); Consumer gives empty ones. The
// consumers are template arguments, so that the loop over items is compiled
// for them: no call through a pointer per record.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "tools/lum-binlog/follow.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/output.h"

namespace lumlog {

// How a subcommand reads each of its logs.
struct ReadOptions {
  bool follow = false;     // keep reading as the file grows (tail -f)
  double idleSeconds = 0;  // with follow: stop after this long without growth (0: never)
  bool strict = false;     // a log cut short is a bad log (check)
  bool diagnostics = true;  // printed on standard error (top shows its own)
  // A regular file mapped, its pages mapped ahead by a thread of its own
  // (MappedFile); read with read(2) instead when the logs themselves are
  // read on several threads, where every page fault of a mapping and every
  // unmapping stalls the process's other threads (stats -j8 of 100 logs:
  // 4.6x -j1 mapped, 5x read).
  bool mapped = true;
};

struct Consumer {
  void Prepare(Reader&) {}
  void End(const Reader&) {}
};

class Pipeline {
 public:
  // Opens `path` ("-": standard input); says why on standard error when it
  // cannot (ok() false). With `errors`, what would go to standard error
  // (that, and the diagnostics) is added there instead.
  Pipeline(const std::string& path, const ReadOptions& options, std::string* errors = nullptr);
  ~Pipeline() { diag_.Finish(); }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool ok() const { return reader_ != nullptr; }
  const std::string& path() const { return path_; }
  Reader& reader() { return *reader_; }
  const Reader& reader() const { return *reader_; }
  // Of a following pipeline: its hooks (what to do before each wait; top's
  // own pause). Null otherwise.
  Follower* follower() { return options_.follow ? &follower_ : nullptr; }
  // While following, `out` is sent on before each wait for the writer.
  void FlushBeforeWait(Output* out);

  // Every item through the consumers, then End on each; returns the exit
  // status (Status). A stop request ends a following pipeline early, with
  // End still called.
  template <typename... C>
  int Run(C&... consumers) {
    (consumers.Prepare(*reader_), ...);
    Item item;
    while (reader_->Next(&item)) {
      if (item.type == Item::kDiagnostic && options_.diagnostics) diag_.Print(*item.diagnostic);
      (consumers.Take(item), ...);
      if (options_.follow && StopRequested()) break;
    }
    // A file cut while it was read: what came past the cut may be zeros.
    if (!options_.follow && in_.ReportShrunk()) {
      shrank_ = true;
      diag_.Finish();
      return 1;
    }
    (consumers.End(*reader_), ...);
    if (!follower_.changed().empty()) {
      Say(errors_, "lum-binlog: " + path_ + ": " + follower_.changed() + "\n");
      diag_.Finish();
      return 1;
    }
    diag_.Finish();
    return status();
  }

  // Items to `take` one at a time, for a caller that reads several logs in
  // step (diff): until `take` returns true (then true) or the items end
  // (then false).
  template <typename Take>
  bool RunUntil(Take&& take) {
    Item item;
    while (!done_ && reader_->Next(&item)) {
      if (item.type == Item::kDiagnostic && options_.diagnostics) diag_.Print(*item.diagnostic);
      if (take(item)) return true;
    }
    if (!done_ && !options_.follow) shrank_ = in_.ReportShrunk();
    done_ = true;
    return false;
  }

  // The file was cut while it was read (said on standard error).
  bool shrank() const { return shrank_; }

  int status() const { return Status(*reader_, options_.strict); }

 private:
  std::string path_;
  ReadOptions options_;
  Input in_;
  Follower follower_;
  DiagnosticPrinter diag_;
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<Reader> reader_;
  std::string* errors_;
  bool done_ = false;
  bool shrank_ = false;
};

}  // namespace lumlog
