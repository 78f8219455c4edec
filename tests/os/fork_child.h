// Helpers for identity checks in forked children: the child reports what
// it found through its exit status.
#pragma once

#include <errno.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace lum_test {

inline pid_t KernelPid() { return static_cast<pid_t>(syscall(SYS_getpid)); }
inline pid_t KernelTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Runs `check` in a forked child and returns its exit status; a child
// killed by a signal gives 128 plus the signal number, a failed fork -1.
template <typename Check>
int InChild(Check check) {
  const pid_t child = fork();
  if (child == 0) _exit(check());
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Exit codes of the checks run in children, naming what was wrong.
enum ChildResult : int {
  kChildOk = 0,
  kWrongPid = 1,
  kParentPid = 2,
  kWrongTid = 3,
  kWrongNewThreadTid = 4,
  kGrandchildWrong = 5,
};

using IdFunction = int32_t (*)();

// kChildOk when `pid` and `tid` answer what the kernel says for the calling
// thread of a child of `parent`.
inline int CheckChildIds(IdFunction pid, IdFunction tid, pid_t parent) {
  if (pid() == parent) return kParentPid;
  if (pid() != KernelPid()) return kWrongPid;
  if (tid() != KernelTid()) return kWrongTid;
  return kChildOk;
}

}  // namespace lum_test
