// Heap functions of the runtime.
//
// Every heap block of the library and of the driver library comes from here.
// Blocks go back through the function of their own family:
//   LumCalloc, LumStrDup  -> LumFree
//   LumAlignedCalloc      -> LumAlignedFree
//   LumOsUtils::MallocAligned -> LumOsUtils::FreeAligned (lum_os_utils.h)
// All functions are thread-safe as the platform heap is; none prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "lum_export.h"

// Kind of memory requested. The allocator accepts any value and ignores it;
// the values belong to the driver library's callers.
enum LumMemType : uint32_t {
  LumMemTypeDefault = 0,
};

// Allocation flag word bits. Only LumAllocZeroFill changes behaviour; the
// other bits travel with the call and are ignored.
enum : uint32_t {
  LumAllocZeroFill = 1u,
};

// The flag words of the library's own objects, in their Create, Destroy and
// deleting destructors: zero-filled allocations whose other bits, like those
// of the release, change nothing.
enum : uint32_t {
  LumAllocFlagsLockObject = 11u,  // LumMutex, LumSemaphore
  LumAllocFlagsObject = 9u,       // LumEvent, LumSocket, LumFile, LumBinLog, `new` of a LumLinkedList
  LumFreeFlagsObject = 18u,       // all of the above, LumLinkedList, EglEntryThreadList
};

// Page access for LumOsUtils::MemoryProtect. Only the two low bits are used.
enum LumAccessType : uint32_t {
  LumAccessTypeNone = 0,
  LumAccessTypeRead = 1,
  LumAccessTypeWrite = 2,
  LumAccessTypeReadWrite = 3,
};

// A block of `size` bytes, zero-filled when bit 0 of `flags` is set; null for
// a size of 0 or when the heap is exhausted.
LUM_EXPORT void* LumCalloc(uint64_t size, uint32_t flags, LumMemType type);

// A block of `size` bytes at a multiple of `alignment` (a power of two; 0
// gives null). The raw block's address is kept in the 8 bytes in front.
LUM_EXPORT void* LumAlignedCalloc(uint32_t size, uint32_t alignment, uint32_t flags);

// A heap copy of a terminated text, or null for null or on exhaustion.
LUM_EXPORT char* LumStrDup(const char* text);

// Release a LumCalloc or LumStrDup block; null does nothing. `flags` is ignored.
LUM_EXPORT void LumFree(void* block, uint32_t flags);

// Release a LumAlignedCalloc block; null does nothing. `flags` is ignored.
LUM_EXPORT void LumAlignedFree(void* block, uint32_t flags);

// `new` and `delete` of the library's classes. Their heap objects live in
// this heap, so a class's `new` either takes its block from here (a
// LumLinkedList, whose deleting destructor frees with LumFree) or does not
// compile and names the Create that makes the class's objects; the global
// operators are never used. A LUM_UNAVAILABLE declaration is an error to
// use, with the text as its message (GCC 12 and Clang); other compilers get
// a deleted declaration instead.
#if defined(__has_attribute)
#if __has_attribute(unavailable)
#define LUM_UNAVAILABLE(why) __attribute__((unavailable(why)))
#define LUM_UNAVAILABLE_BODY
#endif
#endif
#if !defined(LUM_UNAVAILABLE)
#define LUM_UNAVAILABLE(why)
#define LUM_UNAVAILABLE_BODY = delete
#endif

// In a class whose heap objects come from its Create and end with its
// Destroy: `new` and `delete` of the class, or of a class derived from it
// (arrays too), do not compile and name both. Placement into the caller's
// own storage (static storage, a field of another record) still compiles,
// for the classes whose rules allow it.
#define LUM_HEAP_OBJECTS_FROM(create, destroy)                                                         \
  LUM_UNAVAILABLE("heap objects come from " create " and end with " destroy)                       \
  static void* operator new(std::size_t) LUM_UNAVAILABLE_BODY;                                         \
  LUM_UNAVAILABLE("heap objects come from " create " and end with " destroy)                       \
  static void operator delete(void*) LUM_UNAVAILABLE_BODY;                                             \
  LUM_UNAVAILABLE("heap objects come from " create " and end with " destroy)                       \
  static void* operator new[](std::size_t) LUM_UNAVAILABLE_BODY;                                       \
  LUM_UNAVAILABLE("heap objects come from " create " and end with " destroy)                       \
  static void operator delete[](void*) LUM_UNAVAILABLE_BODY;                                           \
  LUM_ALWAYS_INLINE static void* operator new(std::size_t, void* place) noexcept { return place; }
