// Heap functions and the memory services of LumOsUtils: a thin layer over the
// platform heap that adds no bookkeeping to ordinary blocks.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lum_memory.h"
#include "lum_os_utils.h"
#include "platform/fault.h"

namespace {

using lum_platform::Fault;
using lum_platform::ShouldFail;

// One platform allocation: calloc of one element when zero fill is asked,
// else malloc. Null on exhaustion.
void* HeapAllocate(uint64_t size, uint32_t flags) {
  if (ShouldFail(Fault::kHeapAlloc)) return nullptr;
  if (flags & LumAllocZeroFill) return calloc(1, size);
  return malloc(size);
}

// Width of the raw-start word kept in front of an aligned block.
constexpr uint64_t kRawWordSize = sizeof(void*);

// LumAccessType's bits are handed to mprotect as they are.
static_assert(PROT_NONE == 0 && PROT_READ == 1 && PROT_WRITE == 2, "page protection bits");

}  // namespace

void* LumCalloc(uint64_t size, uint32_t flags, LumMemType /*type*/) {
  if (size == 0) return nullptr;
  return HeapAllocate(size, flags);
}

// The raw block is size + alignment + 7 bytes: rounding raw + alignment + 7
// down to the alignment lands at least 8 bytes past the raw start (room for
// the raw-start word) and at most alignment + 7 past it (room for `size`).
// The mask clears at most alignment - 1, so an alignment that is not a power
// of two still yields a block inside its raw block, just not aligned.
void* LumAlignedCalloc(uint32_t size, uint32_t alignment, uint32_t flags) {
  if (alignment == 0) return nullptr;
  const uint64_t total = uint64_t{size} + alignment + (kRawWordSize - 1);
  void* raw = HeapAllocate(total, flags);
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + alignment + (kRawWordSize - 1)) & (0 - uintptr_t{alignment});
  memcpy(reinterpret_cast<void*>(aligned - kRawWordSize), &raw, sizeof raw);
  return reinterpret_cast<void*>(aligned);
}

char* LumStrDup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(LumCalloc(n, 0, LumMemTypeDefault));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, n);
  return copy;
}

// free of null does nothing, as LumFree of null must.
void LumFree(void* block, uint32_t /*flags*/) { free(block); }

void LumAlignedFree(void* block, uint32_t /*flags*/) {
  if (block == nullptr) return;
  void* raw;
  memcpy(&raw, static_cast<char*>(block) - kRawWordSize, sizeof raw);
  if (raw != nullptr) free(raw);
}

void* LumOsUtils::MallocAligned(uint64_t size, uint64_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // POSIX refuses powers of two below the pointer size (1, 2, 4); answer
  // that here, since some heaps (AddressSanitizer's) abort instead.
  if (alignment < sizeof(void*)) return nullptr;
  if (ShouldFail(Fault::kHeapAlloc)) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, alignment, size) != 0) return nullptr;
  return block;
}

void* LumOsUtils::ReallocAligned(void* /*block*/, uint64_t /*size*/, uint64_t /*alignment*/) {
  return nullptr;
}

void LumOsUtils::FreeAligned(void* block) { free(block); }

int64_t LumOsUtils::PageSize() { return sysconf(_SC_PAGESIZE); }

int LumOsUtils::MemoryProtect(void* address, uint64_t length, LumAccessType access) {
  // Page sizes are powers of two, so whole pages are tested with a mask.
  const uint32_t page = static_cast<uint32_t>(PageSize());
  const uint64_t pageMask = uint64_t{page} - 1;
  if (((length + pageMask) & ~pageMask) != length) return 1;
  if ((reinterpret_cast<uintptr_t>(address) & pageMask) != 0) return 1;
  // The two low bits are PROT_READ and PROT_WRITE; execute cannot be asked.
  const int protection = static_cast<int>(access & 3u);
  return mprotect(address, length, protection) == -1 ? 1 : 0;
}
