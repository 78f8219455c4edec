// A regular file the reader maps may shrink under it (another process
// truncates it while it is read): a read of a page past its new end then
// raises SIGBUS. With the guard installed, such a fault ends the process
// with exit status 1 and an error naming the file and the offset where its
// data now ends, instead of a death by signal; a temporary output named with
// RemoveOnGuardExit is removed first. A fault at any other address keeps
// the signal's default action. Nothing is paid on the decoding path: the
// guard is a signal handler and a table of the mappings.
#pragma once

#include <cstddef>

namespace lumlog {

// Once, early in main. `program` prefixes the message.
void InstallMappingGuard(const char* program);

// MappedFile: its mapping of `fd`, from creation to just before munmap.
void GuardMapping(const void* data, size_t size, int fd);
void UnguardMapping(const void* data);

// The name shown for `fd` (kept as a pointer: it must outlive the mapping).
void NameGuardedFile(int fd, const char* path);
void ForgetGuardedFile(int fd);

// A file removed should the guard end the process (a half-written output);
// null forgets it. The pointer must stay valid while it is set.
void RemoveOnGuardExit(const char* path);

}  // namespace lumlog
