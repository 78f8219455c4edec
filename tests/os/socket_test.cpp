// LumSocket on the loopback address: the non-blocking server, accepting,
// both read modes, writes to a full or closed peer, the receive timeout.
#include "lum_socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault_injection.h"

namespace {

// Runs LumSocket against real loopback TCP connections, with a plain descriptor as the client so
// that only the side under test goes through the class. The fixture creates, binds and listens in
// that order, and a test calls its Accept() when it needs a connected pair. Library sockets sit in
// SocketPtr, which ends them through Destroy; client_ is a raw descriptor, so a test that closes
// it early sets it to -1 to keep TearDown from closing it again. Tests outside the fixture cover
// objects without a socket, injected failures in Create and Destroy on null.
struct SocketDeleter {
  void operator()(LumSocket* socket) const { socket->Destroy(); }
};
using SocketPtr = std::unique_ptr<LumSocket, SocketDeleter>;

// Returns the port in host byte order, or 0 on failure, which no bound TCP socket has as its port.
uint16_t PortOf(int fd) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

// A client descriptor connected to 127.0.0.1:port, or -1.
int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake for a listening socket by itself, so this returns before
  // the server accepts and one thread can play both sides.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Counts the entries that do not start with a dot. With 0, 1 and 2 open, opendir adds a fourth,
// and the result is 4 - 1 = 3.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// A listening server on a port the platform chose, and one accepted
// connection to a loopback client.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reset(LumSocket::Create());
    ASSERT_NE(server_, nullptr);
    // Port 0 asks the kernel for a free port, which keeps parallel runs from colliding; PortOf
    // then finds out which one it was.
    ASSERT_EQ(server_->Bind(0), 0);
    ASSERT_EQ(server_->Listen(), 0);
    port_ = PortOf(server_->descriptor);
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
  }
  // Connects the client and accepts it (the server does not block, so
  // this polls until the connection is there).
  void Accept() {
    client_ = Connect(port_);
    ASSERT_GE(client_, 0);
    // Up to 1000 tries with a pause of 1 ms each, so a connection that never shows up fails the
    // test after a second or so.
    for (int i = 0; i < 1000 && connection_ == nullptr; ++i) {
      connection_.reset(server_->Accept());
      if (connection_ == nullptr) usleep(1000);
    }
    ASSERT_NE(connection_, nullptr);
  }
  SocketPtr server_;
  SocketPtr connection_;
  uint16_t port_ = 0;
  int client_ = -1;
};

TEST_F(SocketTest, ServerIsNonBlockingWithReuseAddress) {
  const int flags = fcntl(server_->descriptor, F_GETFL);
  EXPECT_NE(flags & O_NONBLOCK, 0);
  int reuse = 0;
  socklen_t length = sizeof reuse;
  ASSERT_EQ(getsockopt(server_->descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, &length), 0);
  EXPECT_EQ(reuse, 1);
}

TEST_F(SocketTest, BindToAPortInUseFails) {
  SocketPtr second(LumSocket::Create());
  ASSERT_NE(second, nullptr);
  // The fixture's server is listening on this port, and on Linux SO_REUSEADDR does not let a
  // second socket bind to a port with a listener.
  EXPECT_EQ(second->Bind(port_), 1);
}

TEST_F(SocketTest, AcceptWithNothingWaitingReturnsAtOnce) {
  EXPECT_EQ(server_->Accept(), nullptr);
  Accept();
  // The accepted connection keeps the platform's flags: blocking.
  EXPECT_EQ(fcntl(connection_->descriptor, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(server_->Accept(), nullptr);
}

TEST_F(SocketTest, ReadAllWaitsForEveryByteReadOnceTakesWhatIsThere) {
  Accept();
  std::string sent(100, '\0');
  // A repeating alphabet makes lost or shifted bytes visible: the second part starts at index 60,
  // and 60 % 26 = 8 gives 'i'.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(client_, sent.data(), 60), 60);
  // The last 40 bytes come 50 ms late, so a read that stopped at what was there would return 60
  // instead of 100.
  std::thread rest([&] {
    usleep(50000);
    write(client_, sent.data() + 60, 40);
  });
  char buffer[100];
  EXPECT_EQ(connection_->Read(buffer, 100, LumSocketModeAll), 100);
  rest.join();
  EXPECT_EQ(std::string(buffer, 100), sent);

  ASSERT_EQ(write(client_, sent.data(), 60), 60);
  // Gives the 60 bytes time to arrive. The read asks for 100 and must settle for 60, as nothing
  // more is coming.
  usleep(20000);
  EXPECT_EQ(connection_->Read(buffer, 100, LumSocketModeOnce), 60);
  EXPECT_EQ(std::string(buffer, 60), sent.substr(0, 60));
}

TEST_F(SocketTest, ReadAfterThePeerClosedFails) {
  Accept();
  ASSERT_EQ(write(client_, "abc", 3), 3);
  close(client_);
  client_ = -1;
  char buffer[10];
  // Bytes arrived before the close: mode 1 still reports the closed peer.
  EXPECT_EQ(connection_->Read(buffer, 10, LumSocketModeAll), -1);
  EXPECT_EQ(connection_->Read(buffer, 10, LumSocketModeOnce), -1);
}

TEST_F(SocketTest, ReadOfNothingIsNotAClosedPeer) {
  Accept();
  char buffer[1];
  // A receive of zero bytes returns 0, just as one at the end of the stream does; the length has
  // to tell the two apart.
  EXPECT_EQ(connection_->Read(buffer, 0, LumSocketModeAll), 0);
  EXPECT_EQ(connection_->Read(buffer, 0, LumSocketModeOnce), 0);
}

TEST_F(SocketTest, WriteOnceNeverBlocksOnAFullPeer) {
  Accept();
  // Small buffers on both ends fill after a few chunks. The kernel treats the sizes as requests
  // and may adjust them.
  int small = 4096;
  setsockopt(connection_->descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::vector<char> chunk(65536, 'w');
  int last = -1;
  for (int i = 0; i < 1000 && last != 0; ++i) {
    // Nobody reads from client_, so the counts shrink to 0 once both buffers are full. 0 means "no
    // room now", while a negative result would be an error.
    last = connection_->Write(chunk.data(), static_cast<unsigned int>(chunk.size()), LumSocketModeOnce);
    ASSERT_GE(last, 0);
  }
  EXPECT_EQ(last, 0) << "the buffers never filled";
}

TEST_F(SocketTest, WriteAllSendsEveryByte) {
  Accept();
  // 1 << 20 is 1048576 bytes, meant to exceed what the buffers take in one go. The reader
  // therefore has to run alongside, or Write would wait for room forever.
  const std::vector<char> data(1 << 20, 'x');
  size_t received = 0;
  std::thread reader([&] {
    std::vector<char> buffer(65536);
    // The total is tested before each read, so the thread does not block waiting for data after
    // the last byte.
    for (ssize_t n; received < data.size() && (n = read(client_, buffer.data(), buffer.size())) > 0;) received += n;
  });
  EXPECT_EQ(connection_->Write(data.data(), static_cast<unsigned int>(data.size()), LumSocketModeAll),
            static_cast<int>(data.size()));
  // received is a plain variable; the join makes it safe to read here.
  reader.join();
  EXPECT_EQ(received, data.size());
}

// SIGPIPE is blocked here, so a raised one would stay pending.
TEST_F(SocketTest, WriteToAClosedPeerFailsWithoutSigpipe) {
  Accept();
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe, &old), 0);
  close(client_);
  client_ = -1;
  // Mode 2 is neither of the named modes, and it must fail in the same way.
  for (int mode : {int{LumSocketModeAll}, int{LumSocketModeOnce}, 2}) {
    SCOPED_TRACE(mode);
    int result = 0;
    // The first send after the close may still be taken; the peer's reset
    // then fails the next one.
    for (int i = 0; i < 100 && result >= 0; ++i) {
      result = connection_->Write("data", 4, mode);
      if (result >= 0) usleep(1000);
    }
    EXPECT_EQ(result, -1);
  }
  sigset_t pending;
  sigpending(&pending);
  // Checked before the old mask returns: once unblocked, a pending SIGPIPE would be delivered and
  // no longer be seen here.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "SIGPIPE was raised";
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST_F(SocketTest, ReceiveTimeoutOfOneAndAHalfSeconds) {
  Accept();
  // 1500 ms splits into 1 s and 500 ms, which is 500000 microseconds.
  ASSERT_EQ(connection_->SetReceiveTimeout(1500), 0);
  timeval timeout = {};
  socklen_t length = sizeof timeout;
  ASSERT_EQ(getsockopt(connection_->descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
  EXPECT_EQ(timeout.tv_sec, 1);
  EXPECT_EQ(timeout.tv_usec, 500000);

  // A single read with nothing sent returns 0 once the timeout expired.
  const auto start = std::chrono::steady_clock::now();
  char buffer[8];
  EXPECT_EQ(connection_->Read(buffer, sizeof buffer, LumSocketModeOnce), 0);
  // The limit is 100 ms below the timeout, which leaves room for timer rounding while still
  // proving that the read waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));

  // A zero timeval turns the timeout off, so reads wait without limit again.
  ASSERT_EQ(connection_->SetReceiveTimeout(0), 0);
  ASSERT_EQ(getsockopt(connection_->descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
  EXPECT_EQ(timeout.tv_sec, 0);
  EXPECT_EQ(timeout.tv_usec, 0);
}

TEST(Socket, FailuresOnAnObjectWithoutASocket) {
  // No Create has run, so there is no descriptor behind the object. Each call has to report its
  // own failure value; note the 3 where Bind and Listen give 1.
  LumSocket none;
  EXPECT_EQ(none.Bind(0), 1);
  EXPECT_EQ(none.Listen(), 1);
  EXPECT_EQ(none.Accept(), nullptr);
  EXPECT_EQ(none.SetReceiveTimeout(10), 3);
  char buffer[4];
  EXPECT_EQ(none.Read(buffer, 4, LumSocketModeOnce), -1);
  EXPECT_EQ(none.Write(buffer, 4, LumSocketModeOnce), -1);
  EXPECT_EQ(none.Write(buffer, 4, LumSocketModeAll), -1);
}

// A half-made socket is undone: only its own descriptor is closed.
TEST(Socket, CreateThatCannotSetItsOptionsClosesOnlyItsSocket) {
  const int before = OpenDescriptors();
  for (lum_platform::Fault fault : {lum_platform::Fault::kSocketOption, lum_platform::Fault::kSocketFlags}) {
    // The fault is armed for one pass of the loop only, so each pass tests a single failing step.
    lum_test::ScopedFault armed(fault);
    EXPECT_EQ(LumSocket::Create(), nullptr);
    EXPECT_EQ(OpenDescriptors(), before);
  }
  {
    lum_test::ScopedFault armed(lum_platform::Fault::kHeapAlloc);
    EXPECT_EQ(LumSocket::Create(), nullptr);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(SocketTest, AcceptThatCannotAllocateClosesTheConnection) {
  // Connects by hand, because the fixture's Accept() would take the connection before the fault is
  // armed.
  client_ = Connect(port_);
  ASSERT_GE(client_, 0);
  // Lets the connection reach the queue; otherwise the null below could just mean that nothing was
  // waiting.
  usleep(20000);
  {
    lum_test::ScopedFault armed(lum_platform::Fault::kHeapAlloc);
    EXPECT_EQ(server_->Accept(), nullptr);
  }
  char byte;
  // Reading 0 bytes is the end of the stream, which the client sees only if the server's end was
  // closed.
  EXPECT_EQ(read(client_, &byte, 1), 0) << "the accepted descriptor was left open";
}

TEST(Socket, DestroyOnNullDoesNothing) {
  using DestroyFn = void (*)(LumSocket*);
  // Calling a member on a null pointer is undefined in C++, and a compiler may drop the null
  // check. Looked up by its mangled name, Destroy is called as a plain function that takes the
  // object as its first argument.
  const DestroyFn destroy = reinterpret_cast<DestroyFn>(dlsym(RTLD_DEFAULT, "_ZN9LumSocket7DestroyEv"));
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr);
}

}  // namespace
