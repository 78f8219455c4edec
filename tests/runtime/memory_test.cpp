// Heap functions and the memory services of LumOsUtils.
#include "lum_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "lum_os_utils.h"
#include "tests/support/emulation.h"
#include "tests/support/fault_injection.h"

namespace {

using lum_platform::Fault;
using lum_test::ScopedFault;

bool AllBytesAre(const void* block, size_t size, unsigned char value) {
  const unsigned char* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(MemoryTest, CallocOfSizeZeroIsNullWhateverTheFlags) {
  for (uint32_t flags : {0u, 1u, 3u, 18u, 0xFFFFFFFFu}) {
    EXPECT_EQ(LumCalloc(0, flags, LumMemTypeDefault), nullptr) << "flags " << flags;
  }
  EXPECT_EQ(LumCalloc(0, 1, static_cast<LumMemType>(77)), nullptr);
}

// True when the heap hands a block of the same size straight back after it
// was freed (glibc's per-thread cache does; AddressSanitizer's quarantine
// does not).
bool HeapReusesFreedBlocks(size_t size) {
  void* first = malloc(size);
  asm volatile("" : : "r"(first) : "memory");
  free(first);
  void* second = malloc(size);
  asm volatile("" : : "r"(second) : "memory");
  free(second);
  return first == second;
}

// Bit 0 alone decides about zero fill; other bits and the memory type are
// ignored. A block is dirtied and freed first, so that a heap that hands it
// back shows whether it was cleared.
struct FillCase {
  uint32_t flags;
  uint32_t memType;
  bool zeroed;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << "flags " << c.flags << " type " << c.memType; }

class CallocFillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(CallocFillTest, ZeroFillsOnlyWithBitZero) {
  constexpr size_t kSize = 256;
  const FillCase& c = GetParam();
  const bool reuses = HeapReusesFreedBlocks(kSize);
  void* dirty = malloc(kSize);
  ASSERT_NE(dirty, nullptr);
  memset(dirty, 0xA5, kSize);
  asm volatile("" : : "r"(dirty) : "memory");  // keep the stores before free
  free(dirty);
  void* block = LumCalloc(kSize, c.flags, static_cast<LumMemType>(c.memType));
  ASSERT_NE(block, nullptr);
  if (c.zeroed) {
    EXPECT_TRUE(AllBytesAre(block, kSize, 0));
  } else if (reuses) {
    // A plain malloc: the same block, with the heap's own links in its first
    // 16 bytes and the rest untouched.
    EXPECT_EQ(block, dirty);
    EXPECT_TRUE(AllBytesAre(static_cast<char*>(block) + 16, kSize - 16, 0xA5)) << "uninitialised block was cleared";
  }
  memset(block, 0x5A, kSize);  // the whole size is usable
  LumFree(block, 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, CallocFillTest,
                         ::testing::Values(FillCase{1, 0, true}, FillCase{3, 0, true}, FillCase{9, 0, true},
                                           FillCase{11, 5, true}, FillCase{0xFFFFFFFFu, 0, true},
                                           FillCase{0, 0, false}, FillCase{2, 0, false}, FillCase{18, 3, false}));

TEST(MemoryTest, CallocReportsExhaustion) {
  ScopedFault fault(Fault::kHeapAlloc, 0, 2);
  EXPECT_EQ(LumCalloc(64, 1, LumMemTypeDefault), nullptr);
  EXPECT_EQ(LumCalloc(64, 0, LumMemTypeDefault), nullptr);
}

TEST(MemoryTest, StrDupCopiesWithTerminator) {
  EXPECT_EQ(LumStrDup(nullptr), nullptr);

  char* empty = LumStrDup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  LumFree(empty, 0);

  const char text[] = "Talven runtime";
  char* copy = LumStrDup(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  LumFree(copy, 0);

  ScopedFault fault(Fault::kHeapAlloc);
  EXPECT_EQ(LumStrDup(text), nullptr);
}

TEST(MemoryTest, FreeOfNullDoesNothing) {
  LumFree(nullptr, 0);
  LumFree(nullptr, 18);
  LumAlignedFree(nullptr, 0);
  LumOsUtils::FreeAligned(nullptr);
}

// The user area lies at a multiple of the alignment inside one raw block,
// with the raw start in the 8 bytes in front.
struct AlignedCase {
  uint32_t size;
  uint32_t alignment;
  uint32_t flags;
};

void PrintTo(const AlignedCase& c, std::ostream* os) {
  *os << "size " << c.size << " alignment " << c.alignment << " flags " << c.flags;
}

class AlignedCallocTest : public ::testing::TestWithParam<AlignedCase> {};

TEST_P(AlignedCallocTest, PlacesTheAreaInsideTheRawBlock) {
  const AlignedCase& c = GetParam();
  void* block = LumAlignedCalloc(c.size, c.alignment, c.flags);
  ASSERT_NE(block, nullptr);
  void* raw;
  memcpy(&raw, static_cast<char*>(block) - 8, sizeof raw);
  ASSERT_NE(raw, nullptr);
  const uintptr_t offset = Address(block) - Address(raw);
  EXPECT_GE(offset, 8u) << "raw-start word outside the raw block";
  EXPECT_LE(offset + c.size, malloc_usable_size(raw)) << "user area runs past the raw block";
  EXPECT_LE(offset, uint64_t{c.alignment} + 7);
  if ((c.alignment & (c.alignment - 1)) == 0) EXPECT_EQ(Address(block) % c.alignment, 0u);
  if (c.alignment == 1) EXPECT_EQ(offset, 8u);
  if (c.flags & 1) EXPECT_TRUE(AllBytesAre(block, c.size, 0));
  memset(block, 0x5A, c.size);
  LumAlignedFree(block, 18);  // LeakSanitizer checks that the raw block went back
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignedCallocTest,
                         ::testing::Values(AlignedCase{0, 16, 0}, AlignedCase{1, 1, 0}, AlignedCase{100, 1, 1},
                                           AlignedCase{100, 64, 1}, AlignedCase{3, 8, 0}, AlignedCase{7, 4096, 1},
                                           AlignedCase{5000, 32, 3},
                                           // Not a power of two: not aligned, but still inside its block.
                                           AlignedCase{40, 24, 1}, AlignedCase{40, 3, 0}));

TEST(MemoryTest, AlignedCallocRefusesAlignmentZeroAndExhaustion) {
  EXPECT_EQ(LumAlignedCalloc(16, 0, 1), nullptr);
  ScopedFault fault(Fault::kHeapAlloc);
  EXPECT_EQ(LumAlignedCalloc(16, 16, 1), nullptr);
}

TEST(MemoryTest, AlignedFreeOfANullRawWordDoesNothing) {
  alignas(16) void* fake[2] = {nullptr, nullptr};  // raw-start word, then the "block"
  LumAlignedFree(&fake[1], 0);
}

struct MallocAlignedCase {
  uint64_t alignment;
  bool succeeds;
};

void PrintTo(const MallocAlignedCase& c, std::ostream* os) { *os << "alignment " << c.alignment; }

class MallocAlignedTest : public ::testing::TestWithParam<MallocAlignedCase> {};

TEST_P(MallocAlignedTest, NeedsAPowerOfTwoThePlatformAccepts) {
  const MallocAlignedCase& c = GetParam();
  void* block = LumOsUtils::MallocAligned(100, c.alignment);
  if (!c.succeeds) {
    EXPECT_EQ(block, nullptr);
    return;
  }
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Address(block) % c.alignment, 0u);
  memset(block, 0x5A, 100);
  LumOsUtils::FreeAligned(block);
}

INSTANTIATE_TEST_SUITE_P(Alignments, MallocAlignedTest,
                         ::testing::Values(MallocAlignedCase{0, false}, MallocAlignedCase{24, false},
                                           MallocAlignedCase{96, false}, MallocAlignedCase{1, false},
                                           MallocAlignedCase{2, false}, MallocAlignedCase{4, false},
                                           MallocAlignedCase{8, true}, MallocAlignedCase{64, true},
                                           MallocAlignedCase{4096, true}));

TEST(MemoryTest, MallocAlignedReportsExhaustion) {
  ScopedFault fault(Fault::kHeapAlloc);
  EXPECT_EQ(LumOsUtils::MallocAligned(100, 64), nullptr);
}

TEST(MemoryTest, ReallocAlignedLeavesTheBlockWithItsOwner) {
  void* block = LumOsUtils::MallocAligned(64, 64);
  ASSERT_NE(block, nullptr);
  memset(block, 0x3C, 64);
  EXPECT_EQ(LumOsUtils::ReallocAligned(block, 128, 64), nullptr);
  EXPECT_EQ(LumOsUtils::ReallocAligned(nullptr, 128, 64), nullptr);
  EXPECT_TRUE(AllBytesAre(block, 64, 0x3C));
  LumOsUtils::FreeAligned(block);
}

// Protection of the page holding `address` as /proc/self/maps shows it,
// e.g. "rw-".
std::string Protection(const void* address) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "?";
  std::string result = "unmapped";
  char line[512];
  while (fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    if (sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 && Address(address) >= start &&
        Address(address) < end) {
      result.assign(perms, 3);
      break;
    }
  }
  fclose(maps);
  return result;
}

// Three fresh read-write pages; the middle one is unmapped for the case
// that needs a range the platform refuses.
class MemoryProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<size_t>(LumOsUtils::PageSize());
    base_ = static_cast<char*>(mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base_, MAP_FAILED);
  }
  void TearDown() override { munmap(base_, 3 * page_); }

  size_t page_ = 0;
  char* base_ = nullptr;
};

struct AccessCase {
  uint32_t access;
  const char* protection;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << "access " << c.access; }

class MemoryProtectAccessTest : public MemoryProtectTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(MemoryProtectAccessTest, UsesTheTwoLowBitsOnly) {
  const AccessCase& c = GetParam();
  EXPECT_EQ(LumOsUtils::MemoryProtect(base_, page_, static_cast<LumAccessType>(c.access)), 0);
  EXPECT_EQ(Protection(base_), c.protection);
  EXPECT_EQ(Protection(base_ + page_), "rw-") << "the next page is not in the range";
}

INSTANTIATE_TEST_SUITE_P(Access, MemoryProtectAccessTest,
                         ::testing::Values(AccessCase{0, "---"}, AccessCase{1, "r--"}, AccessCase{2, "-w-"},
                                           AccessCase{3, "rw-"}, AccessCase{4, "---"}, AccessCase{5, "r--"},
                                           AccessCase{7, "rw-"}, AccessCase{0xFFFFFFFFu, "rw-"}));

TEST_F(MemoryProtectTest, RefusesPartialPagesAndChangesNothing) {
  struct {
    size_t offset;
    uint64_t length;
  } const cases[] = {
      {0, page_ / 2},       // half a page
      {0, page_ + 1},       // a page and a byte
      {1, page_},           // address inside a page
      {page_ / 2, page_},   // address at half a page
      {1, 0},               // no length, but a misaligned address
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LumOsUtils::MemoryProtect(base_ + c.offset, c.length, LumAccessTypeRead), 1)
        << "offset " << c.offset << " length " << c.length;
    EXPECT_EQ(Protection(base_), "rw-");
  }
}

TEST_F(MemoryProtectTest, LengthZeroIsWholePages) {
  LUM_SKIP_UNDER_EMULATION("its mprotect refuses a length of 0 (ENOMEM), which the kernel accepts");
  EXPECT_EQ(LumOsUtils::MemoryProtect(base_, 0, LumAccessTypeRead), 0);
}

TEST_F(MemoryProtectTest, WholePagesSucceedOrReportThePlatformsRefusal) {
  EXPECT_EQ(LumOsUtils::MemoryProtect(base_ + page_, 2 * page_, LumAccessTypeRead), 0);
  EXPECT_EQ(Protection(base_), "rw-");
  EXPECT_EQ(Protection(base_ + 2 * page_), "r--");
  ASSERT_EQ(munmap(base_ + page_, page_), 0);
  EXPECT_EQ(LumOsUtils::MemoryProtect(base_, 3 * page_, LumAccessTypeReadWrite), 1) << "range with a hole";
}

}  // namespace
