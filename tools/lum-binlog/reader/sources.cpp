#include "tools/lum-binlog/reader/sources.h"
#include "tools/lum-binlog/reader/mapping_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {

ssize_t FdSource::Read(uint8_t* buf, size_t n) {
  if (headUsed_ < head_.size()) {
    const size_t k = std::min(n, head_.size() - headUsed_);
    memcpy(buf, head_.data() + headUsed_, k);
    headUsed_ += k;
    return ssize_t(k);
  }
  return read(fd_, buf, n);
}

bool DecompressingSource::Open(int fd, Compression c, std::string* error, const std::string& head) {
  compression_ = c;
  return decompressor_.Open(fd, c, error, reinterpret_cast<const uint8_t*>(head.data()), head.size());
}

ssize_t DecompressingSource::Read(uint8_t* buf, size_t n) {
  const ptrdiff_t got = decompressor_.Read(buf, n);
  if (got < 0) errno = EIO;
  return ssize_t(got);
}

std::unique_ptr<MappedFile> MappedFile::Map(int fd, bool ahead) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  const size_t size = size_t(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_SEQUENTIAL);
  GuardMapping(p, size, fd);  // a file cut while it is read: an error, not SIGBUS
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
  UnguardMapping(data_);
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

std::unique_ptr<ByteSource> SourceFor(int fd, bool mapped) {
  // The first bytes tell a compressed stream: of a regular file read where
  // they are, of a pipe read and handed out again.
  uint8_t magic[4];
  size_t got = 0;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t at = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  if (regular && at >= 0) {
    const ssize_t n = pread(fd, magic, sizeof magic, at);
    got = n > 0 ? size_t(n) : 0;
  } else if (!regular) {
    while (got < sizeof magic) {
      const ssize_t n = read(fd, magic + got, sizeof magic - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  const std::string head = regular ? std::string() : std::string(reinterpret_cast<char*>(magic), got);
  const Compression c = DetectCompression(magic, got);
  if (c != Compression::kNone) {
    auto d = std::make_unique<DecompressingSource>();
    std::string error;
    if (d->Open(fd, c, &error, head)) return d;
    // (No memory for the library: read as it is, which fails as not a log.)
  }
  if (regular && mapped)
    if (std::unique_ptr<MappedFile> m = MappedFile::Map(fd, true)) return m;
  if (!regular) return std::make_unique<FdSource>(fd, head);
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return std::make_unique<FdSource>(fd);
}

}  // namespace lumlog
