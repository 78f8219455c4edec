#include "tools/lum-binlog/reader/sources.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

ssize_t FdSource::Read(uint8_t* buf, size_t n) { return read(fd_, buf, n); }

std::unique_ptr<MappedFile> MappedFile::Map(int fd, bool ahead) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  const size_t size = size_t(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_SEQUENTIAL);
  std::unique_ptr<MappedFile> m(new MappedFile(static_cast<const uint8_t*>(p), size));
  // A thread pays off only beside the decoding one, and over a file of a
  // few steps at least.
  cpu_set_t cpus;
  if (ahead && size > 2 * kAhead && sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1) {
    auto run = [](void* self) -> void* {
      static_cast<MappedFile*>(self)->MapAhead();
      return nullptr;
    };
    // (pthread, not std::thread: no exception to catch when none is to be had.)
    m->threaded_ = pthread_create(&m->thread_, nullptr, run, m.get()) == 0;
  }
  if (!m->threaded_) m->Consumed(0);  // no thread: the pages come by faults
  return m;
}

MappedFile::~MappedFile() {
  if (threaded_) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    pthread_join(thread_, nullptr);
  }
  munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Whole(const uint8_t** data, size_t* size) {
  *data = data_;
  *size = size_;
  return true;
}

void MappedFile::Release(size_t upTo) {
  if (upTo > released_) {
    // The pages stay in the page cache; only this process's mapping of them goes.
    madvise(const_cast<uint8_t*>(data_) + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
  }
}

void MappedFile::Consumed(uint64_t offset) {
  static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t upTo = std::min<uint64_t>(offset, size_) / page * page;
  if (!threaded_) {
    Release(size_t(upTo));
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (upTo <= consumed_) return;
  consumed_ = upTo;
  wake_.notify_one();
  caught_.wait(hold, [&] { return upTo - given_ <= kMaxLag; });
}

// The thread: pages mapped in a step at a time up to kAhead past the
// reader, and given back behind it, until the source goes.
void MappedFile::MapAhead() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  constexpr size_t kStep = 1u << 20;
  bool populate = true;  // MADV_POPULATE_READ works (Linux 5.14 on)
  size_t mapped = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_) return;
    const size_t consumed = size_t(consumed_);
    const size_t target = std::min(size_, consumed + kAhead);
    if (consumed <= released_ && mapped >= target) {
      wake_.wait(hold);
      continue;
    }
    if (consumed > released_) {
      hold.unlock();
      Release(consumed);
      hold.lock();
      given_ = released_;
      caught_.notify_one();
      continue;
    }
    hold.unlock();
    // Never behind the reader: what it has passed needs no mapping.
    mapped = std::max(mapped, consumed);
    if (mapped < target) {
      const size_t n = std::min(kStep, target - mapped);
      uint8_t* at = const_cast<uint8_t*>(data_) + mapped;
#ifdef MADV_POPULATE_READ
      if (populate && madvise(at, n, MADV_POPULATE_READ) != 0) populate = false;
#else
      populate = false;
#endif
      if (!populate) {
        // One read a page maps it in (and the kernel's neighbours with it).
        for (size_t i = 0; i < n; i += page) (void)*static_cast<volatile const uint8_t*>(at + i);
      }
      mapped += n;
    }
    hold.lock();
  }
}

std::unique_ptr<ByteSource> SourceFor(int fd, bool ahead) {
  if (std::unique_ptr<MappedFile> m = MappedFile::Map(fd, ahead)) return m;
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return std::make_unique<FdSource>(fd);
}

}  // namespace lumlog
