// LumSocket: a TCP stream socket over IPv4 for the driver library's servers.
//
// Create makes a non-blocking server socket (SO_REUSEADDR set); Bind it to
// a port on all local addresses, Listen, then Accept connections, each a new
// LumSocket that keeps the platform's flags (blocking). Every send carries
// MSG_NOSIGNAL, so a closed peer gives -1, never SIGPIPE. The class takes no
// lock; threads sharing one object coordinate among themselves.
#pragma once

#include <cstdint>

#include "lum_export.h"
#include "lum_memory.h"

// Transfer modes of Read and Write.
enum : int {
  LumSocketModeOnce = 0,  // one transfer; Write never blocks
  LumSocketModeAll = 1,   // loop until every byte moved
};

class LUM_EXPORT LumSocket {
 public:
  LumSocket();   // holds no socket
  ~LumSocket();  // closes the socket, if any

  int Init();  // 0, or 1 with no socket held
  static LumSocket* Create();
  void Destroy();  // null object: nothing
  LUM_HEAP_OBJECTS_FROM("LumSocket::Create", "Destroy")

  int Bind(unsigned short port);  // 0 or 1; port 0 lets the platform choose
  int Listen();                   // 0 or 1
  LumSocket* Accept();            // null when no connection waits
  // Bytes moved, or -1 on an error or (Read) a closed connection; a
  // would-block result moves nothing. A Read of 0 bytes returns 0 at once,
  // never -1: nothing read is not a closed peer.
  int Read(void* buffer, unsigned int count, int mode);
  int Write(const void* data, unsigned int count, int mode);
  int SetReceiveTimeout(unsigned int ms);  // 0, or 3 when refused; 0 ms: none

  int32_t descriptor;  // -1 when no socket is held
};

static_assert(__builtin_offsetof(LumSocket, descriptor) == 0 && sizeof(LumSocket) == 4, "LumSocket layout");
