// bionic has all of these; the wrappers only keep the library's own names.
#include "platform/bionic.h"

#include <string.h>
#include <unistd.h>

namespace lum_platform {

size_t Strlcpy(char* dst, const char* src, size_t size) { return strlcpy(dst, src, size); }

size_t Strlcat(char* dst, const char* src, size_t size) { return strlcat(dst, src, size); }

// bionic caches both IDs in thread-local storage and refreshes them after
// fork, so neither call enters the kernel.
pid_t Getpid() { return getpid(); }

pid_t Gettid() { return gettid(); }

}  // namespace lum_platform
