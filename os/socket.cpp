// LumSocket: TCP over IPv4, a non-blocking server socket and its accepted
// connections.
#include "lum_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "lum_memory.h"
#include "platform/fault.h"
#include "runtime/null_this.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

namespace {

constexpr int kBacklog = 128;
constexpr int kTimeoutFailed = 3;

// POSIX lets the two codes differ, so both are tested; Read and Write take either as nothing moved
// yet, not as failure.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// -1 marks no socket, because 0 is a valid descriptor; the destructor closes whatever is 0 or
// above.
LumSocket::LumSocket() : descriptor(-1) {}

LumSocket::~LumSocket() {
  if (descriptor >= 0) close(descriptor);
}

int LumSocket::Init() {
  descriptor = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor < 0) return 1;
  const int on = 1;
  bool ready = !ShouldFail(Fault::kSocketOption) &&
               setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  if (ready) {
    const int flags = fcntl(descriptor, F_GETFL);
    ready = flags >= 0 && !ShouldFail(Fault::kSocketFlags) && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
  }
  if (!ready) {
    // Only the socket opened here is closed.
    close(descriptor);
    // Create still runs the destructor after a failed Init; without this reset it would close the
    // same number again, perhaps after another thread had been given it.
    descriptor = -1;
    return 1;
  }
  return 0;
}

// The object is built in LumCalloc memory, so it must end as here and in Destroy: destructor
// first, then LumFree, not delete.
LumSocket* LumSocket::Create() {
  void* memory = LumCalloc(sizeof(LumSocket), LumAllocFlagsObject, LumMemTypeDefault);
  if (memory == nullptr) return nullptr;
  LumSocket* object = new (memory) LumSocket();
  if (object->Init() == 0) return object;
  object->~LumSocket();
  LumFree(memory, LumFreeFlagsObject);
  return nullptr;
}

void LumSocket::Destroy() {
  // A compiler may assume that this is never null and drop a plain test; a call on a null object
  // does nothing.
  LumSocket* const self = lum_runtime::ThisMaybeNull(this);
  if (self == nullptr) return;
  self->~LumSocket();
  LumFree(self, LumFreeFlagsObject);
}

int LumSocket::Bind(unsigned short port) {
  sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ? 1 : 0;
}

int LumSocket::Listen() { return listen(descriptor, kBacklog) < 0 ? 1 : 0; }

LumSocket* LumSocket::Accept() {
  // The server socket does not block: no waiting connection gives null now.
  const int accepted = accept(descriptor, nullptr, nullptr);
  if (accepted < 0) return nullptr;
  void* memory = LumCalloc(sizeof(LumSocket), LumAllocFlagsObject, LumMemTypeDefault);
  if (memory == nullptr) {
    close(accepted);
    return nullptr;
  }
  // Init is not called here: it would open a new socket over the accepted one.
  LumSocket* connection = new (memory) LumSocket();
  connection->descriptor = accepted;  // with the platform's flags: blocking
  return connection;
}

int LumSocket::Read(void* buffer, unsigned int count, int mode) {
  // A read of nothing would come back as 0, the sign of a closed peer.
  if (count == 0) return 0;
  char* cursor = static_cast<char*>(buffer);
  unsigned int wanted = count;
  unsigned int total = 0;  // unsigned: a count above 2 GB must not overflow
  for (;;) {
    const ssize_t n = read(descriptor, cursor, wanted);
    if (n > 0) {
      total += static_cast<unsigned int>(n);
      cursor += n;
      wanted -= static_cast<unsigned int>(n);
    } else if (n == 0) {
      return -1;  // the peer closed, even after bytes arrived
    } else if (!WouldBlock(errno)) {
      return -1;
    }
    // LumSocketModeAll loops until the count is met: with 100 wanted and 60 read, total is 60 and
    // 40 remain. Other modes return after one read, with 0 when nothing was waiting or the receive
    // timeout ran out.
    if (wanted == 0 || mode != LumSocketModeAll) return static_cast<int>(total);
  }
}

int LumSocket::Write(const void* data, unsigned int count, int mode) {
  if (mode == LumSocketModeOnce) {
    // MSG_DONTWAIT keeps this single attempt from blocking even on an accepted connection, and
    // MSG_NOSIGNAL turns a closed peer into an error, so -1, instead of SIGPIPE. A full send
    // buffer gives 0.
    const ssize_t n = send(descriptor, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    return WouldBlock(errno) ? 0 : -1;
  }
  const char* cursor = static_cast<const char*>(data);
  unsigned int left = count;
  unsigned int total = 0;
  for (;;) {
    const ssize_t n = send(descriptor, cursor, left, MSG_NOSIGNAL);
    if (n > 0) {
      total += static_cast<unsigned int>(n);
      cursor += n;
      left -= static_cast<unsigned int>(n);
    } else if (n < 0 && !WouldBlock(errno)) {
      return -1;
    }
    if (left == 0 || mode != LumSocketModeAll) return static_cast<int>(total);
  }
}

// 2500 ms becomes 2 s and 500000 us; 0 ms removes the timeout, so a blocking read waits without
// limit.
int LumSocket::SetReceiveTimeout(unsigned int ms) {
  timeval timeout;
  timeout.tv_sec = static_cast<time_t>(ms / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0 ? kTimeoutFailed : 0;
}
