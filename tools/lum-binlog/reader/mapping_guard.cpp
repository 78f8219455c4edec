#include "tools/lum-binlog/reader/mapping_guard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lumlog {
namespace {

// Files open at once, whose names the handler's message needs: one a thread
// of the logs read at a time (-j, at most 1,024), and the next log a single
// thread opens ahead. Mappings are fewer (logs read on several threads are
// read, not mapped) and share the count.
constexpr int kSlots = 1040;

struct Mapping {
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> size{0};
  std::atomic<int> fd{-1};
};
struct Name {
  std::atomic<int> fd{-1};
  std::atomic<const char*> path{nullptr};
};

Mapping g_mappings[kSlots];
Name g_names[kSlots];
std::atomic<const char*> g_remove{nullptr};
const char* g_program = "";

// What the handler writes: only write(2) and its own formatting.
struct Line {
  char buf[4608];
  size_t n = 0;
  void Add(const char* s) {
    while (*s && n < sizeof buf - 1) buf[n++] = *s++;
  }
  void Number(uint64_t v) {
    char digits[24];
    int k = 0;
    do {
      digits[k++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (k && n < sizeof buf - 1) buf[n++] = digits[--k];
  }
  // As OffsetText: "1234 (0x4d2)".
  void Offset(uint64_t v) {
    Number(v);
    Add(" (0x");
    char digits[20];
    int k = 0;
    do {
      digits[k++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (k && n < sizeof buf - 1) buf[n++] = digits[--k];
    Add(")");
  }
};

std::atomic<bool> g_ending{false};

const char* NameOf(int fd) {
  for (Name& s : g_names)
    if (s.fd.load(std::memory_order_acquire) == fd)
      if (const char* p = s.path.load(std::memory_order_acquire)) return p;
  return "the input";
}

void OnBus(int sig, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapping& m : g_mappings) {
    const uintptr_t begin = m.begin.load(std::memory_order_acquire);
    if (!begin || at < begin || at - begin >= m.size.load(std::memory_order_acquire)) continue;
    // Two threads may fault at once (the reader and its reader-ahead): one
    // says it, the other waits for the end.
    if (g_ending.exchange(true))
      for (;;) pause();
    const int fd = m.fd.load(std::memory_order_acquire);
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    Line line;
    line.Add(g_program);
    line.Add(": ");
    line.Add(NameOf(fd));
    if (known) {
      line.Add(": error at ");
      line.Offset(uint64_t(st.st_size));
      line.Add(": the file was cut to ");
      line.Number(uint64_t(st.st_size));
      line.Add(" bytes while it was read (the read was at ");
      line.Offset(at - begin);
      line.Add(")\n");
    } else {
      line.Add(": error at ");
      line.Offset(at - begin);
      line.Add(": the file shrank while it was read\n");
    }
    if (const char* remove = g_remove.load(std::memory_order_acquire)) unlink(remove);
    (void)!write(2, line.buf, line.n);
    _exit(1);
  }
  // Not a file the reader maps: the fault is a fault, with its default end
  // when the instruction runs again.
  signal(sig, SIG_DFL);
}

}  // namespace

void InstallMappingGuard(const char* program) {
  g_program = program;
  struct sigaction sa = {};
  sa.sa_sigaction = OnBus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, nullptr);
}

// A slot is claimed first (begin 1: no address, as its size is 0), then
// filled, then opened to the handler, so that mappings made on several
// threads at once never share one.
constexpr uintptr_t kClaimed = 1;

void GuardMapping(const void* data, size_t size, int fd) {
  for (Mapping& m : g_mappings) {
    uintptr_t none = 0;
    if (m.begin.load() != 0 || !m.begin.compare_exchange_strong(none, kClaimed)) continue;
    m.size.store(size, std::memory_order_release);
    m.fd.store(fd, std::memory_order_release);
    m.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return;
  }
  // More mappings than slots: this one keeps the signal's default.
}

void UnguardMapping(const void* data) {
  for (Mapping& m : g_mappings)
    if (m.begin.load() == reinterpret_cast<uintptr_t>(data)) {
      m.size.store(0, std::memory_order_release);
      m.begin.store(0, std::memory_order_release);
    }
}

void NameGuardedFile(int fd, const char* path) {
  for (Name& s : g_names) {
    int none = -1;
    if (s.fd.load() == -1 && s.fd.compare_exchange_strong(none, -2)) {
      s.path.store(path, std::memory_order_release);
      s.fd.store(fd, std::memory_order_release);
      return;
    }
  }
}

void ForgetGuardedFile(int fd) {
  for (Name& s : g_names) {
    int was = fd;
    if (s.fd.compare_exchange_strong(was, -2)) {
      s.path.store(nullptr, std::memory_order_release);
      s.fd.store(-1, std::memory_order_release);
    }
  }
}

void RemoveOnGuardExit(const char* path) { g_remove.store(path, std::memory_order_release); }

}  // namespace lumlog
