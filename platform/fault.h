// Fault points: platform calls that a test can make fail, and a drawn value
// that a test can fix.
//
// In the shipped library ShouldFail is a constant false and TestBinLogMarker
// a constant 0; both cost nothing. In the test flavour a test arms a point
// through the exported LumTestArmFault (tests/support/fault_injection.h) and
// the library treats the call as refused by the platform; LumTestSetBinLogMarker
// (tests/support/bin_log_testing.h) sets the marker.
#pragma once

namespace lum_platform {

enum class Fault : int {
  kHeapAlloc = 0,      // malloc / calloc / posix_memalign
  kMutexAttrInit,      // pthread_mutexattr_init
  kMutexAttrSetType,   // pthread_mutexattr_settype
  kMutexInit,          // pthread_mutex_init
  kCondInit,           // pthread_cond_init
  kSemInit,            // sem_init
  kSocketOption,       // setsockopt of LumSocket::Init
  kSocketFlags,        // fcntl F_SETFL of LumSocket::Init
  kBinLogFileOpen,     // the binary log's file creation
  kBinLogAlloc,        // the LumBinLog object's allocation
  kBinLogChunkAlloc,   // a bucket buffer chunk of the binary log
  kCount,
};

// ShouldFail: whether the call at `fault` is to fail. TestBinLogMarker: the
// definition marker (1 to 253) that stands in for the one a binary log
// draws, or 0 for the draw.
#if defined(LUM_TESTING)
bool ShouldFail(Fault fault);
int TestBinLogMarker();
#else
inline constexpr bool ShouldFail(Fault) { return false; }
inline constexpr int TestBinLogMarker() { return 0; }
#endif

}  // namespace lum_platform
