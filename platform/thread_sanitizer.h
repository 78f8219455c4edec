// Tells ThreadSanitizer of an ordering that it cannot see by itself (a
// stdio stream's own lock, taken inside the C library); costs nothing in
// any other build.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define LUM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LUM_THREAD_SANITIZER 1
#endif
#endif

#if defined(LUM_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace lum_platform {

// After taking such a lock on `object`, and before giving it up.
inline void SanitizerAcquired(void* object) {
#if defined(LUM_THREAD_SANITIZER)
  __tsan_acquire(object);
#else
  (void)object;
#endif
}
inline void SanitizerReleasing(void* object) {
#if defined(LUM_THREAD_SANITIZER)
  __tsan_release(object);
#else
  (void)object;
#endif
}

}  // namespace lum_platform
