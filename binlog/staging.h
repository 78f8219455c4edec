// A log's staging area: where its records wait for the file.
//
// Every record is copied whole into the log's 64 KiB staging area under the
// area's own lock (one atomic exchange to take it, a plain store to give it
// up), and the area goes to the log's file in one write(2) on the stream's
// descriptor (the EndFrame record and its hand-over in one hold of the area):
// at each EndFrame, when the next record does not fit, at Destroy, and at
// the library's unload or the process's exit. So the file only ever gets
// whole records (a record larger than the area, a bucket of many chunks, is
// the exception: its pieces follow one another with nothing between), a
// killed program keeps everything up to its last frame end, and a program
// that never ends a frame still gets its records out every 64 KiB.
//
// The lock replaces the stream's: a stdio write took two atomic operations
// and its buffer went to the kernel every 4 KiB, which was nearly all the
// cost of a record.
#pragma once

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "lum_bin_log.h"

namespace lum_binlog {

constexpr uint32_t kStagingBytes = 64 * 1024;
// Logs alive at once in a process; slot 0 is never used.
constexpr uint32_t kStagingSlots = 4096;

struct Staging {
  std::atomic<uint8_t> lock;  // 1 while a writer holds the area
  int32_t pid;                // the process that opened the log: a forked child never writes into it
  uint32_t used;              // bytes staged, whole records up to `runStart`
  uint32_t runStart;          // where the record being written in pieces began
  LumBinLog* log;             // for the hand-over at exit
  uint8_t bytes[kStagingBytes];
};

// Indexed by LumBinLog::stagingSlot.
extern std::atomic<Staging*> g_stagings[kStagingSlots];

inline Staging* StagingOf(const LumBinLog* log) {
  return g_stagings[log->stagingSlot].load(std::memory_order_relaxed);
}

void LockSlow(Staging* staging);
inline void Lock(Staging* staging) {
  if (__builtin_expect(staging->lock.exchange(1, std::memory_order_acquire) == 0, 1)) return;
  LockSlow(staging);
}
inline void Unlock(Staging* staging) { staging->lock.store(0, std::memory_order_release); }

// Under the lock. The first `count` bytes to the stream (whole records),
// the rest moved to the front.
void WriteOut(LumBinLog* log, Staging* staging, uint32_t count);
void AppendSlow(LumBinLog* log, Staging* staging, const void* data, size_t size);
void AppendPieceSlow(LumBinLog* log, Staging* staging, const void* data, size_t size);

// Under the lock: the bytes after those staged, if there is room for them.
inline bool CopyIn(Staging* staging, const void* data, size_t size) {
  if (__builtin_expect(size > kStagingBytes - staging->used, 0)) return false;
  memcpy(staging->bytes + staging->used, data, size);
  staging->used += static_cast<uint32_t>(size);
  return true;
}

// Under the lock: a whole record.
inline void Append(LumBinLog* log, Staging* staging, const void* data, size_t size) {
  if (CopyIn(staging, data, size)) return;
  AppendSlow(log, staging, data, size);
}

// Under the lock, after BeginRun: a piece of one record.
inline void AppendPiece(LumBinLog* log, Staging* staging, const void* data, size_t size) {
  if (CopyIn(staging, data, size)) return;
  AppendPieceSlow(log, staging, data, size);
}
inline void BeginRun(Staging* staging) { staging->runStart = staging->used; }

// Everything staged to the stream.
void HandOver(LumBinLog* log);

// The area held for a run of pieces that belong together.
class StagingHold {
 public:
  explicit StagingHold(LumBinLog* log) : log_(log), staging_(StagingOf(log)) {
    Lock(staging_);
    BeginRun(staging_);
  }
  ~StagingHold() { Unlock(staging_); }
  StagingHold(const StagingHold&) = delete;
  StagingHold& operator=(const StagingHold&) = delete;
  void Put(const void* data, size_t size) { AppendPiece(log_, staging_, data, size); }

 private:
  LumBinLog* log_;
  Staging* staging_;
};

// The log's name and staging area, taken at Init and given back at Destroy.
// Open returns the stream, or null with nothing kept.
FILE* OpenLog(LumBinLog* log, const void* context);
void CloseLog(LumBinLog* log);

}  // namespace lum_binlog
