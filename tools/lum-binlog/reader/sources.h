// Where the reader's bytes come from: a mapped regular file, or read(2) on
// anything else. A following source (follow.h) and a decompressing one are
// further implementations of ByteSource.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sys/types.h>

#include "tools/lum-binlog/reader/compressed.h"

namespace lumlog {

// Where a reader's bytes come from. The reader asks for more with Read until
// it has what it needs or Read returns 0, so a source for a file that is
// still being written may wait inside Read for the writer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The whole input at once, when it is in memory or mapped; Read is not
  // used then.
  virtual bool Whole(const uint8_t** data, size_t* size) {
    (void)data;
    (void)size;
    return false;
  }
  // Up to `n` bytes into `buf`: how many, 0 at the end, -1 with errno set.
  virtual ssize_t Read(uint8_t* buf, size_t n) = 0;
  // As Read, once the reader has some new bytes: a source that waits for
  // a growing file returns 0 rather than wait, so that an item whose last
  // byte came is decoded at once.
  virtual ssize_t ReadNow(uint8_t* buf, size_t n) { return Read(buf, n); }
  // Decoding has moved past `offset`: the bytes before it are not used again.
  virtual void Consumed(uint64_t offset) { (void)offset; }
  // Why Read gave -1, when errno does not say it all (a compressed stream
  // that is corrupt); empty otherwise.
  virtual std::string ReadError() const { return ""; }
};

// read(2) on a descriptor (a pipe, standard input, a device, a file that
// cannot be mapped).
class FdSource : public ByteSource {
 public:
  // `head`: bytes already read from `fd` (to tell the compression of a
  // pipe), handed out first.
  explicit FdSource(int fd, std::string head = {}) : fd_(fd), head_(std::move(head)) {}
  ssize_t Read(uint8_t* buf, size_t n) override;

 private:
  int fd_;
  std::string head_;
  size_t headUsed_ = 0;
};

// A gzip or zstd stream (a log compressed by its user), decompressed as it
// is read (Decompressor): bounded memory whatever its size.
class DecompressingSource : public ByteSource {
 public:
  // False, with the reason in `*error`, when decompression cannot start.
  bool Open(int fd, Compression c, std::string* error, const std::string& head);
  ssize_t Read(uint8_t* buf, size_t n) override;
  std::string ReadError() const override { return decompressor_.Error(); }
  Compression compression() const { return compression_; }

 private:
  Decompressor decompressor_;
  Compression compression_ = Compression::kNone;
};

// A regular file, mapped whole and read once from start to end; the pages
// behind the reader are given back as it goes, so that resident memory stays
// small whatever the size.
//
// Mapping pages in and giving them back is the kernel's work and costs about
// as much as reading the file with read(2). For a file of several windows,
// when the process may run on more than one CPU, a thread of the source's
// own does it: it maps in the pages up to `kAhead` bytes past what the
// reader has consumed and gives back those behind, so that the decoding
// thread rarely faults. Resident memory stays bounded whatever the
// scheduling: should the thread fall `kMaxLag` behind in giving pages back,
// Consumed waits for it.
class MappedFile : public ByteSource {
 public:
  static constexpr size_t kAhead = 4u << 20;
  static constexpr size_t kMaxLag = 4u << 20;

  // Null when `fd` is not a regular file or cannot be mapped. `ahead` false:
  // no thread, the pages come by faults and go back in Consumed.
  static std::unique_ptr<MappedFile> Map(int fd, bool ahead = true);
  ~MappedFile() override;
  bool Whole(const uint8_t** data, size_t* size) override;
  ssize_t Read(uint8_t*, size_t) override { return 0; }
  void Consumed(uint64_t offset) override;
  // True while the thread does the mapping.
  bool mapsAhead() const { return threaded_; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void Release(size_t upTo);
  void MapAhead();
  const uint8_t* data_;
  size_t size_;
  size_t released_ = 0;  // the thread's while it runs
  pthread_t thread_{};
  bool threaded_ = false;
  std::mutex lock_;
  std::condition_variable wake_;    // the thread: more to do
  std::condition_variable caught_;  // Consumed: pages given back
  uint64_t consumed_ = 0;  // under lock_
  size_t given_ = 0;       // under lock_: released_, for Consumed
  bool stop_ = false;      // under lock_
};

// The source for a descriptor: a gzip or zstd stream (told by its first
// bytes) decompressed; else a regular file mapped (with its pages mapped
// ahead, MappedFile::Map) when `mapped`; read(2) otherwise.
std::unique_ptr<ByteSource> SourceFor(int fd, bool mapped = true);

}  // namespace lumlog
