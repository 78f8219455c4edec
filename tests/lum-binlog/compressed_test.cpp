// Compressed logs: what the gzip and zstd commands write decodes to what
// they were given, whole streams of several members or frames decode to
// everything they hold, and a stream that is cut, damaged or followed by
// other bytes ends in an error that names its compressed offset, after
// every byte decoded before it. Streams are made by the commands themselves
// and, where a case needs exact bytes, by zlib and libzstd here or by hand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/lum-binlog/compress_support.h"
#include "tools/lum-binlog/reader/compressed.h"

namespace {

using lumlog::Compression;
using lumlog::Decompressor;

// Log-like bytes: runs of a few repeated names between numbers that change,
// so that they compress about 4:1 in many deflate blocks and zstd blocks.
std::string Payload(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"DrawElements", "Flush", "Frame", "Bucket", "KHRDebug"};
  std::string s;
  uint32_t x = seed * 2654435761u + 1;
  while (s.size() < size) {
    x = x * 1664525u + 1013904223u;
    s += kWords[x >> 29 & 3];
    for (int i = 0; i < 6; ++i) s += char(x >> (i * 4));
  }
  s.resize(size);
  return s;
}

using lum_test::Gzip;
using lum_test::Zstd;

std::string Compress(Compression c, const std::string& data) { return c == Compression::kGzip ? Gzip(data) : Zstd(data); }

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
}

std::string ReadFile(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  fclose(f);
  return s;
}

// Starts `argv` with standard input from `in` (a path, or /dev/null when
// empty) and standard output to `outFd`.
pid_t Start(const std::vector<std::string>& argv, const std::string& in, int outFd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    if (i < 0 || dup2(i, 0) < 0 || dup2(outFd, 1) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `argv` with standard output to `out`; its exit status.
int RunCommand(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int status = Wait(Start(argv, in, o));
  close(o);
  return status;
}

struct Decoded {
  std::string out;
  bool failed = false;
  std::string error;
  uint64_t offset = 0;  // CompressedOffset at the end
};

// Every Read until the end or an error, `cap` bytes at most each; after
// that, one more Read must give the same answer again.
Decoded Drain(Decompressor& d, size_t cap) {
  Decoded r;
  std::vector<uint8_t> buf(cap);
  for (;;) {
    const ptrdiff_t n = d.Read(buf.data(), cap);
    if (n > 0) {
      EXPECT_LE(size_t(n), cap);
      r.out.append(reinterpret_cast<const char*>(buf.data()), size_t(n));
      continue;
    }
    EXPECT_EQ(d.Read(buf.data(), cap), n) << "a second Read after the end or an error";
    r.failed = n < 0;
    break;
  }
  r.error = d.Error();
  r.offset = d.CompressedOffset();
  return r;
}

// Reads `fd` to its end.
void DrainPipe(int fd) {
  fcntl(fd, F_SETFL, 0);
  char buf[65536];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

// How a stream reaches the decompressor.
enum class Source {
  kFile,     // a regular file
  kPipe,     // a pipe written in odd-sized pieces by another thread
  kPipeHead,         // the same, its first bytes read by the caller and handed over
  kPipeNonBlocking,  // the same, reads that may find nothing yet (EAGAIN)
};

Decoded DecodeThrough(const std::string& stream, Compression c, Source source, size_t cap) {
  int fds[2] = {-1, -1};
  std::thread writer;
  int fd;
  if (source == Source::kFile) {
    char path[] = "/tmp/lum_compressed_XXXXXX";
    fd = mkstemp(path);
    unlink(path);
    EXPECT_EQ(write(fd, stream.data(), stream.size()), ptrdiff_t(stream.size()));
    lseek(fd, 0, SEEK_SET);
  } else {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | (source == Source::kPipeNonBlocking ? O_NONBLOCK : 0)), 0);
    fd = fds[0];
    fcntl(fds[1], F_SETFL, 0);  // the writer blocks
    writer = std::thread([&] {
      for (size_t at = 0, piece = 1; at < stream.size(); at += piece, piece = piece * 7 % 4093 + 1) {
        piece = std::min(piece, stream.size() - at);
        if (write(fds[1], stream.data() + at, piece) != ptrdiff_t(piece)) break;
      }
      close(fds[1]);
    });
  }
  Decoded r;
  {
    Decompressor d;
    std::string error;
    bool opened;
    if (source == Source::kPipeHead) {
      uint8_t head[4];
      size_t n = 0;
      for (ssize_t got; n < sizeof head && (got = read(fd, head + n, sizeof head - n)) > 0;) n += size_t(got);
      opened = d.Open(fd, c, &error, head, n);
    } else {
      opened = d.Open(fd, c, &error);
    }
    EXPECT_TRUE(opened) << error;
    r = Drain(d, cap);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor stays the caller's";
  if (writer.joinable()) {
    DrainPipe(fd);  // what an error left unread, so that the writer ends
    writer.join();
  }
  close(fd);
  return r;
}

TEST(Compressed, MagicsAndNames) {
  struct Case {
    std::string bytes;
    Compression expected;
  } cases[] = {
      {"\x1f\x8b", Compression::kGzip},
      {"\x1f\x8b\x08\x00", Compression::kGzip},
      {"\x1f", Compression::kNone},  // too short to tell
      {"\x1f\x8c", Compression::kNone},
      {"\x28\xb5\x2f\xfd", Compression::kZstd},
      {"\x28\xb5\x2f\xfd\x00", Compression::kZstd},
      {"\x28\xb5\x2f", Compression::kNone},
      {"\x28\xb5\x2f\xfe", Compression::kNone},
      {"\x50\x2a\x4d\x18", Compression::kZstd},  // skippable frames, 16 magics
      {"\x5f\x2a\x4d\x18", Compression::kZstd},
      {"\x4f\x2a\x4d\x18", Compression::kNone},
      {"\x60\x2a\x4d\x18", Compression::kNone},
      {"\x40\x50", Compression::kNone},  // a log's own first bytes
      {"", Compression::kNone},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(lumlog::DetectCompression(Bytes(k.bytes), k.bytes.size()), k.expected)
        << testing::PrintToString(k.bytes);
  }
  EXPECT_STREQ(lumlog::CompressionName(Compression::kGzip), "gzip");
  EXPECT_STREQ(lumlog::CompressionName(Compression::kZstd), "zstd");
  EXPECT_STREQ(lumlog::CompressionName(Compression::kNone), "none");
}

// What the commands write, from files (several files in one run: members
// or frames one after the other) and from standard input, read from a file
// and straight from the command's pipe; and what the test's own compressors
// write agrees with the commands' reading of it.
TEST(Compressed, OutputOfTheCommands) {
  lum_test::ScratchDir dir;
  const std::string a = Payload(3u << 20, 1), b = Payload(200000, 2);
  WriteFile("a.bin", a);
  WriteFile("b.bin", b);
  struct Case {
    std::vector<std::string> argv;
    std::string in;  // standard input, when not empty
    std::string expected;
    Compression c;
  } cases[] = {
      {{"gzip", "-c", "a.bin"}, "", a, Compression::kGzip},  // the name in the header
      {{"gzip", "-1", "-c"}, "a.bin", a, Compression::kGzip},
      {{"gzip", "-9", "-c", "a.bin", "b.bin"}, "", a + b, Compression::kGzip},
      {{"zstd", "-q", "-c", "a.bin"}, "", a, Compression::kZstd},
      {{"zstd", "-q", "-19", "--no-check", "-c"}, "a.bin", a, Compression::kZstd},
      {{"zstd", "-q", "-c", "a.bin", "b.bin"}, "", a + b, Compression::kZstd},
      // A window of 128 MiB, the most accepted: from a pipe the command does
      // not know the size, so the frame keeps the whole window.
      {{"zstd", "-q", "--long=27", "-c"}, "a.bin", a, Compression::kZstd},
  };
  for (const Case& k : cases) {
    const std::string what = testing::PrintToString(k.argv);
    ASSERT_EQ(RunCommand(k.argv, k.in, "out.z"), 0) << what;
    const std::string stream = ReadFile("out.z");
    EXPECT_EQ(lumlog::DetectCompression(Bytes(stream), stream.size()), k.c) << what;
    for (size_t cap : {size_t(65536), size_t(4u << 20)}) {
      const Decoded r = DecodeThrough(stream, k.c, Source::kFile, cap);
      EXPECT_FALSE(r.failed) << what << ": " << r.error;
      EXPECT_TRUE(r.out == k.expected) << what << ": " << r.out.size() << " bytes of " << k.expected.size();
      EXPECT_EQ(r.offset, stream.size()) << what;
    }
    // Straight from the command's standard output.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = Start(k.argv, k.in, fds[1]);
    close(fds[1]);
    Decompressor d;
    std::string error;
    EXPECT_TRUE(d.Open(fds[0], k.c, &error)) << error;
    const Decoded r = Drain(d, 100000);
    DrainPipe(fds[0]);
    close(fds[0]);
    EXPECT_EQ(Wait(pid), 0) << what;
    EXPECT_FALSE(r.failed) << what << ": " << r.error;
    EXPECT_TRUE(r.out == k.expected) << what << " through a pipe";
  }
  for (Compression c : {Compression::kGzip, Compression::kZstd}) {
    WriteFile("ours.z", Compress(c, b) + Compress(c, a));
    ASSERT_EQ(RunCommand({lumlog::CompressionName(c), "-d", "-c"}, "ours.z", "back.bin"), 0);
    EXPECT_TRUE(ReadFile("back.bin") == b + a) << lumlog::CompressionName(c);
  }
}

// A frame header by hand (no checksum, no content size) whose window is
// 2^(10 + exponent) plus eighths of that, and one empty last block.
std::string ZstdEmptyFrame(unsigned exponent, unsigned eighths) {
  std::string f = "\x28\xb5\x2f\xfd";
  f += '\0';                                 // frame header descriptor
  f += char(exponent << 3 | eighths);        // window descriptor
  f += std::string("\x01\x00\x00", 3);       // last block, raw, 0 bytes
  return f;
}

// A skippable frame (magic 0x184D2A53) around `content`.
std::string ZstdSkippable(const std::string& content) {
  std::string f = "\x53\x2a\x4d\x18";
  for (int i = 0; i < 4; ++i) f += char(content.size() >> (8 * i));
  return f + content;
}

// The two payloads of the cases: `a` in one deflate block run, `b` in
// several zstd blocks of 128 KiB.
constexpr size_t kSizeA = 70000, kSizeB = 300000;

struct StreamCase {
  std::string name;
  std::string stream;
  std::string expected;  // everything handed out
  std::string error;     // empty: a clean end
  // Out is only a prefix of `expected`, as long as `a` at least: zstd
  // checks a frame's checksum in the call that decodes its last blocks and
  // then hands none of them out.
  bool prefix = false;
};

// Every case of one format; members or frames `ma` of `a` and `mb` of `b`.
std::vector<StreamCase> Cases(Compression c) {
  const std::string n = lumlog::CompressionName(c);
  const std::string a = Payload(kSizeA, 3), b = Payload(kSizeB, 4);
  const std::string ma = Compress(c, a), mb = Compress(c, b), whole = ma + mb;
  const std::string at = " at compressed offset ";
  auto cut = [&](size_t size, const std::string& expected) {
    return StreamCase{"cut at " + std::to_string(size), whole.substr(0, size), expected,
                      n + " stream cut short" + at + std::to_string(size)};
  };
  std::vector<StreamCase> v = {
      {"empty input", "", "", n + " stream cut short" + at + "0"},
      {"empty member", Compress(c, ""), "", ""},
      {"one byte", Compress(c, "x"), "x", ""},
      {"several", ma + Compress(c, "") + mb + Compress(c, "x"), a + b + "x", ""},
      {"cut between members", ma, a, ""},
      cut(1, ""),
      cut(2, ""),
      cut(12, ""),
      // Every byte of `a` comes out before the check at the member's end.
      cut(ma.size() - 1, a),
      cut(ma.size() + 1, a),
      cut(ma.size() + 3, a),
      cut(whole.size() - 1, a + b),
      {"trailing garbage", ma + "garbage", a, "trailing garbage after the " + n + " data" + at + std::to_string(ma.size())},
      {"trailing zeros", ma + std::string(16, '\0'), a,
       "trailing garbage after the " + n + " data" + at + std::to_string(ma.size())},
      {"one other byte after", ma + "x", a, "trailing garbage after the " + n + " data" + at + std::to_string(ma.size())},
      {"not compressed", "\x40\x50Version", "", "not " + n + " data" + at + "0"},
  };
  // The check at the end: the gzip trailer's CRC-32, zstd's checksum.
  std::string badCheck = whole;
  badCheck[whole.size() - (c == Compression::kGzip ? 8 : 4)] ^= 1;
  v.push_back({"bad check", badCheck, a + b, "corrupt " + n + " data" + at, c == Compression::kZstd});
  if (c == Compression::kZstd) {
    v.push_back({"skippable frames", ZstdSkippable("hello") + ma + ZstdSkippable("") + mb, a + b, ""});
    v.push_back({"window of 128 MiB", ZstdEmptyFrame(17, 0), "", ""});
    v.push_back({"window over 128 MiB", ma + ZstdEmptyFrame(17, 1), a,
                 "zstd frame" + at + std::to_string(ma.size()) + " needs a window larger than 128 MiB"});
  }
  return v;
}

// Each case through every source and read size: the same bytes out and the
// same error, whatever the pieces.
TEST(Compressed, StreamsWholeCutDamagedAndFollowed) {
  for (Compression c : {Compression::kGzip, Compression::kZstd}) {
    for (const StreamCase& k : Cases(c)) {
      for (auto [source, cap] : {std::pair{Source::kFile, size_t(65536)}, std::pair{Source::kFile, size_t(16u << 20)},
                                 std::pair{Source::kPipe, size_t(1)}, std::pair{Source::kPipeHead, size_t(4093)},
                                 std::pair{Source::kPipeNonBlocking, size_t(65536)}}) {
        const std::string what = std::string(lumlog::CompressionName(c)) + ", " + k.name + ", source " +
                                 std::to_string(int(source)) + ", reads of " + std::to_string(cap);
        const Decoded r = DecodeThrough(k.stream, c, source, cap);
        if (k.prefix) {
          EXPECT_GE(r.out.size(), kSizeA) << what;
          EXPECT_TRUE(k.expected.compare(0, r.out.size(), r.out) == 0) << what;
        } else {
          EXPECT_TRUE(r.out == k.expected) << what << ": " << r.out.size() << " bytes out, " << k.expected.size()
                                         << " expected";
        }
        EXPECT_EQ(r.failed, !k.error.empty()) << what << ": " << r.error;
        EXPECT_EQ(r.error.substr(0, k.error.size()), k.error) << what;
      }
    }
  }
}

// A byte changed inside the data of the second member or frame: an error
// at an offset inside it, and the first one's bytes out before it.
TEST(Compressed, CorruptDataAtItsOffset) {
  for (Compression c : {Compression::kGzip, Compression::kZstd}) {
    const std::string a = Payload(kSizeA, 5), b = Payload(kSizeB, 6);
    const std::string ma = Compress(c, a), mb = Compress(c, b);
    std::string stream = ma + mb;
    for (size_t i = 0; i < 64; ++i) stream[ma.size() + mb.size() / 2 + i] ^= 0x5a;
    const std::string what = lumlog::CompressionName(c);
    const Decoded r = DecodeThrough(stream, c, Source::kFile, 65536);
    ASSERT_TRUE(r.failed) << what;
    const std::string prefix = "corrupt " + what + " data at compressed offset ";
    ASSERT_EQ(r.error.substr(0, prefix.size()), prefix) << r.error;
    const uint64_t offset = std::stoull(r.error.substr(prefix.size()));
    EXPECT_GT(offset, ma.size()) << r.error;
    EXPECT_LE(offset, stream.size()) << r.error;
    EXPECT_GE(r.out.size(), a.size());
    EXPECT_TRUE(r.out.substr(0, a.size()) == a) << what;
  }
}

// A pipe whose writer stops for a while inside the stream (a log still
// being pulled): every byte that what it wrote so far decodes to comes out
// before the reader waits for more, in reads of any size. What that is, is
// what the same bytes in a file give before their cut.
TEST(Compressed, HandsOutWhatItHasBeforeWaitingForInput) {
  for (Compression c : {Compression::kGzip, Compression::kZstd}) {
    const std::string payload = Payload(kSizeB, 7);
    const std::string stream = Compress(c, payload);
    // Inside the second and the third of zstd's blocks of 128 KiB.
    const size_t stops[] = {stream.size() / 2, stream.size() * 5 / 6};
    size_t decodable[2];
    for (int i = 0; i < 2; ++i) {
      decodable[i] = DecodeThrough(stream.substr(0, stops[i]), c, Source::kFile, 1u << 20).out.size();
      ASSERT_GT(decodable[i], 0u);
    }
    for (size_t cap : {size_t(1), size_t(1000), size_t(1u << 20)}) {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      std::mutex lock;
      std::condition_variable woken;
      size_t received = 0;  // guarded by lock
      bool waited = false;
      std::thread writer([&] {
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
          const size_t to = i < 2 ? stops[i] : stream.size();
          EXPECT_EQ(write(fds[1], stream.data() + at, to - at), ptrdiff_t(to - at));
          at = to;
          if (i == 2) break;
          std::unique_lock<std::mutex> hold(lock);
          // Long enough for any machine: the reader has the bytes at hand.
          waited |= !woken.wait_for(hold, std::chrono::seconds(20), [&] { return received >= decodable[i]; });
        }
        close(fds[1]);
      });
      Decompressor d;
      std::string error;
      EXPECT_TRUE(d.Open(fds[0], c, &error)) << error;
      std::string out;
      std::vector<uint8_t> buf(cap);
      for (ptrdiff_t n; (n = d.Read(buf.data(), cap)) > 0;) {
        out.append(reinterpret_cast<const char*>(buf.data()), size_t(n));
        std::lock_guard<std::mutex> hold(lock);
        received = out.size();
        woken.notify_all();
      }
      writer.join();
      close(fds[0]);
      const std::string what = std::string(lumlog::CompressionName(c)) + ", reads of " + std::to_string(cap);
      EXPECT_FALSE(waited) << what << ": decoded bytes waited for more input";
      EXPECT_TRUE(out == payload) << what << ": " << d.Error();
    }
  }
}

// A descriptor that cannot be read (a directory): an error, not an end.
TEST(Compressed, ReadErrorsAreErrors) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  Decompressor d;
  std::string error;
  ASSERT_TRUE(d.Open(fd, Compression::kZstd, &error)) << error;
  const Decoded r = Drain(d, 4096);
  close(fd);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "cannot read the zstd data at compressed offset 0: " + std::string(strerror(EISDIR)));
}

// 1 GiB of zeros in 16 members or frames of a few kilobytes each, read in
// a child process: its peak memory grows by little more than the buffers.
TEST(Compressed, ABombStreamsInBoundedMemory) {
  constexpr size_t kPiece = 64u << 20, kPieces = 16;
  for (Compression c : {Compression::kGzip, Compression::kZstd}) {
    std::string stream;
    {
      const std::string member = Compress(c, std::string(kPiece, '\0'));
      for (size_t i = 0; i < kPieces; ++i) stream += member;
    }
    char path[] = "/tmp/lum_compressed_XXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    ASSERT_EQ(write(fd, stream.data(), stream.size()), ptrdiff_t(stream.size()));
    lseek(fd, 0, SEEK_SET);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<uint8_t> buf(1u << 20);
      const std::vector<uint8_t> zeros(buf.size());
      rusage before{}, after{};
      getrusage(RUSAGE_SELF, &before);
      Decompressor d;
      std::string error;
      uint64_t total = 0, nonzero = 0;  // pieces with a byte not 0
      if (d.Open(fd, c, &error)) {
        for (ptrdiff_t n; (n = d.Read(buf.data(), buf.size())) > 0;) {
          total += uint64_t(n);
          // memcmp, not a loop: fast under the sanitizers too.
          nonzero += memcmp(buf.data(), zeros.data(), size_t(n)) != 0;
        }
      }
      getrusage(RUSAGE_SELF, &after);
      const uint64_t out[] = {total, nonzero, uint64_t(after.ru_maxrss - before.ru_maxrss), d.Error().empty()};
      _exit(write(report[1], out, sizeof out) == sizeof out ? 0 : 1);
    }
    close(report[1]);
    uint64_t got[4] = {};
    EXPECT_EQ(read(report[0], got, sizeof got), ptrdiff_t(sizeof got));
    close(report[0]);
    close(fd);
    EXPECT_EQ(Wait(pid), 0);
    const std::string what = lumlog::CompressionName(c);
    EXPECT_EQ(got[0], uint64_t(kPiece) * kPieces) << what;
    EXPECT_EQ(got[1], 0u) << what;
    EXPECT_EQ(got[3], 1u) << what << ": an error";
    // KiB: the input buffer, zlib's state or a zstd window of a few MiB
    // (0.5 and 3 MiB here).
    EXPECT_LT(got[2], 16u << 10) << what << ": peak memory grew by " << got[2] << " KiB";
  }
}

// Objects on threads of their own at once, each on its own stream.
TEST(Compressed, ObjectsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::string> payloads, streams;
  for (int i = 0; i < kThreads; ++i) {
    payloads.push_back(Payload(400000 + 1000 * size_t(i), 10 + uint32_t(i)));
    const Compression c = i % 2 ? Compression::kZstd : Compression::kGzip;
    streams.push_back(Compress(c, payloads.back()) + Compress(c, payloads.back()));
  }
  std::vector<Decoded> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      results[size_t(i)] = DecodeThrough(streams[size_t(i)], i % 2 ? Compression::kZstd : Compression::kGzip,
                                         i % 4 < 2 ? Source::kFile : Source::kPipe, 8192);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(results[size_t(i)].failed) << i << ": " << results[size_t(i)].error;
    EXPECT_TRUE(results[size_t(i)].out == payloads[size_t(i)] + payloads[size_t(i)]) << "stream " << i;
  }
}

}  // namespace
