/*
 * Turns the bytes of a descriptor into decompressed ones with a small state machine. Read loops on
 * stage_: between members or frames, Between checks the magic and resets the library, and inside
 * one, Inflate or Unzstd makes a single library call and moves stage_ on. Fill alone reads the
 * descriptor, and the input buffer it refills is what the other steps consume through inPos_. Open
 * comes first, as it makes the buffer and the library state that the rest use unchecked.
 */
#include "tools/lum-binlog/reader/compressed.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <poll.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace lumlog {

namespace {

constexpr uint8_t kGzipMagic[] = {0x1f, 0x8b};
constexpr uint8_t kZstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
// 0x184D2A50 to 0x184D2A5F, little-endian.
constexpr uint8_t kZstdSkippableMagic[] = {0x50, 0x2a, 0x4d, 0x18};

// libzstd takes the limit as a power of two: 1 << 27 is 134,217,728 bytes, the 128 MiB that
// Unzstd's error message spells out in words.
constexpr int kMaxWindowLog = 27;

size_t MagicSize(Compression c) { return c == Compression::kGzip ? sizeof kGzipMagic : sizeof kZstdMagic; }

// True when the `n` bytes at `p` (fewer than a magic) could begin one.
bool MagicPrefix(Compression c, const uint8_t* p, size_t n) {
  // An empty rest compares equal, so an input with no bytes at all is reported as cut short and
  // not as foreign data.
  if (c == Compression::kGzip) return memcmp(p, kGzipMagic, n) == 0;
  if (memcmp(p, kZstdMagic, n) == 0) return true;
  return n == 0 || ((p[0] & 0xf0) == kZstdSkippableMagic[0] && memcmp(p + 1, kZstdSkippableMagic + 1, n - 1) == 0);
}

std::string At(uint64_t offset) { return " at compressed offset " + std::to_string(offset); }

}  // namespace

Compression DetectCompression(const uint8_t* p, size_t n) {
  if (n >= sizeof kGzipMagic && memcmp(p, kGzipMagic, sizeof kGzipMagic) == 0) return Compression::kGzip;
  if (n >= sizeof kZstdMagic) {
    if (memcmp(p, kZstdMagic, sizeof kZstdMagic) == 0) return Compression::kZstd;
    if ((p[0] & 0xf0) == kZstdSkippableMagic[0] && memcmp(p + 1, kZstdSkippableMagic + 1, 3) == 0) {
      return Compression::kZstd;
    }
  }
  return Compression::kNone;
}

const char* CompressionName(Compression c) {
  switch (c) {
    case Compression::kGzip: return "gzip";
    case Compression::kZstd: return "zstd";
    case Compression::kNone: break;
  }
  return "none";
}

// The library's state, made once per object and reset for every member or
// frame.
struct Decompressor::Codec {
  // Zeroed because inflateInit2 reads zalloc, zfree and opaque; null makes zlib use its own
  // allocator.
  z_stream z{};
  bool inflating = false;  // inflateInit2 succeeded
  ZSTD_DStream* zstd = nullptr;
  // inflateEnd needs a stream that inflateInit2 has set up, hence the flag; ZSTD_freeDStream
  // accepts null.
  ~Codec() {
    if (inflating) inflateEnd(&z);
    ZSTD_freeDStream(zstd);
  }
};

// Both are defined here because deleting a unique_ptr<Codec> needs the whole Codec, which the
// header only declares.
Decompressor::Decompressor() = default;
Decompressor::~Decompressor() = default;

bool Decompressor::Open(int fd, Compression c, std::string* error) { return Open(fd, c, error, nullptr, 0); }

// An object may be opened again: the fields of the stream start over, while the buffer and the
// library states made earlier are kept and reused.
bool Decompressor::Open(int fd, Compression c, std::string* error, const uint8_t* head, size_t headSize) {
  fd_ = fd;
  kind_ = c;
  // Plain bytes have no magic to look for, so kNone starts inside and skips Between altogether.
  stage_ = c == Compression::kNone ? Stage::kInside : Stage::kBetween;
  inPos_ = inEnd_ = 0;
  base_ = start_ = 0;
  eof_ = any_ = false;
  error_.clear();
  // Sets kFailed too, so that a Read after a refused Open gives -1 and does not reach for a
  // missing buffer.
  auto refuse = [&](std::string message) {
    stage_ = Stage::kFailed;
    error_ = message;
    if (error) *error = std::move(message);
    return false;
  };
  if (headSize > kInputSize) return refuse("the head of the stream is larger than the input buffer");
  if (!in_) in_.reset(new (std::nothrow) uint8_t[kInputSize]);
  if (!codec_) codec_.reset(new (std::nothrow) Codec);
  if (!in_ || !codec_) return refuse("out of memory for the decompressor");
  // The shorter Open passes a null head, which memcpy may not be given even for 0 bytes.
  if (headSize) memcpy(in_.get(), head, headSize);
  inEnd_ = headSize;
  if (c == Compression::kGzip && !codec_->inflating) {
    // 16 + the largest window: a gzip wrapper, every window size.
    if (inflateInit2(&codec_->z, 16 + MAX_WBITS) != Z_OK) return refuse("zlib cannot start: out of memory");
    codec_->inflating = true;
  }
  if (c == Compression::kZstd && !codec_->zstd) {
    codec_->zstd = ZSTD_createDStream();
    if (!codec_->zstd) return refuse("libzstd cannot start: out of memory");
    static_assert(kMaxWindow == uint64_t(1) << kMaxWindowLog, "the limit below is kMaxWindow's");
    if (ZSTD_isError(ZSTD_DCtx_setParameter(codec_->zstd, ZSTD_d_windowLogMax, kMaxWindowLog))) {
      return refuse("libzstd refuses the window limit");
    }
  }
  return true;
}

void Decompressor::Fail(std::string message) {
  stage_ = Stage::kFailed;
  error_ = std::move(message);
}

// Moves the unread bytes to the front, then reads until `want` are there or the input ends; true
// covers both, so callers look at eof_. With base_ 1000, inPos_ 300 and inEnd_ 500 it leaves 1300,
// 0 and 200, and CompressedOffset() stays 1300. `want` may not exceed kInputSize: with the buffer
// full, read would be asked for 0 bytes and its 0 taken for the end.
bool Decompressor::Fill(size_t want) {
  if (inPos_) {
    memmove(in_.get(), in_.get() + inPos_, inEnd_ - inPos_);
    base_ += inPos_;
    inEnd_ -= inPos_;
    inPos_ = 0;
  }
  while (inEnd_ < want && !eof_) {
    const ssize_t n = read(fd_, in_.get() + inEnd_, kInputSize - inEnd_);
    if (n > 0) {
      inEnd_ += size_t(n);
    } else if (n == 0) {
      eof_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor: wait for it rather than spin.
      pollfd p{fd_, POLLIN, 0};
      // The result of poll is not needed: the next read gives the data, the end or the error.
      poll(&p, 1, -1);
    } else if (errno != EINTR) {
      Fail(std::string("cannot read the ") + CompressionName(kind_) + " data" + At(base_ + inEnd_) + ": " +
           strerror(errno));
      return false;
    }
  }
  return true;
}

// At the start, or after a whole member or frame: the end of the stream, the
// next member or frame, or bytes that are neither.
void Decompressor::Between() {
  const char* name = CompressionName(kind_);
  const size_t magic = MagicSize(kind_);
  const size_t avail = inEnd_ - inPos_;
  const uint8_t* p = in_.get() + inPos_;
  if (avail < magic) {  // and at the end of the input
    if (avail == 0 && any_) {
      stage_ = Stage::kEnd;
      return;
    }
    // After a whole gzip member, a lone 1f is a next member cut short, while a lone 00 goes on to
    // be trailing garbage.
    if (MagicPrefix(kind_, p, avail)) return Fail(std::string(name) + " stream cut short" + At(base_ + inEnd_));
  }
  if (avail < magic || DetectCompression(p, avail) != kind_) {
    return Fail(any_ ? "trailing garbage after the " + std::string(name) + " data" + At(CompressedOffset())
                     : "not " + std::string(name) + " data" + At(CompressedOffset()));
  }
  // The magic has only been looked at: inPos_ still points at it, since the library parses the
  // header itself.
  if (kind_ == Compression::kGzip) {
    inflateReset(&codec_->z);
  } else {
    // Resets the session but not the parameters, so the window limit set in Open holds for each
    // frame.
    ZSTD_DCtx_reset(codec_->zstd, ZSTD_reset_session_only);
  }
  start_ = CompressedOffset();
  any_ = true;
  stage_ = Stage::kInside;
}

void Decompressor::Inflate(uint8_t* out, size_t cap, size_t* produced) {
  z_stream& z = codec_->z;
  const size_t avail = inEnd_ - inPos_;
  z.next_in = in_.get() + inPos_;
  z.avail_in = uInt(avail);  // at most kInputSize
  z.next_out = out;
  // zlib counts in uInt, so a larger `cap` is served in part and the loop in Read asks again for
  // the rest.
  z.avail_out = uInt(std::min<size_t>(cap, UINT_MAX));
  const uInt room = z.avail_out;
  const int r = inflate(&z, Z_NO_FLUSH);
  // Taken over before the result is looked at, so output that came ahead of an error still reaches
  // the caller.
  inPos_ += avail - z.avail_in;
  *produced = room - z.avail_out;
  switch (r) {
    case Z_STREAM_END:
      // Input after the member's end stays in the buffer, where Between looks for the next magic.
      stage_ = Stage::kBetween;
      return;
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible: the caller sees why
      return;
    case Z_MEM_ERROR:
      return Fail("out of memory decompressing gzip data" + At(CompressedOffset()));
    default:
      return Fail("corrupt gzip data" + At(CompressedOffset()) + " (" + (z.msg ? z.msg : "invalid data") + ")");
  }
}

void Decompressor::Unzstd(uint8_t* out, size_t cap, size_t* produced) {
  ZSTD_inBuffer in{in_.get() + inPos_, inEnd_ - inPos_, 0};
  ZSTD_outBuffer o{out, cap, 0};
  const size_t r = ZSTD_decompressStream(codec_->zstd, &o, &in);
  inPos_ += in.pos;
  *produced = o.pos;
  // A positive result is only a hint about the size of the next input, so it goes unused.
  if (!ZSTD_isError(r)) {
    if (r == 0) stage_ = Stage::kBetween;  // the frame is whole and flushed
    return;
  }
  switch (ZSTD_getErrorCode(r)) {
    case ZSTD_error_frameParameter_windowTooLarge:
      return Fail("zstd frame" + At(start_) + " needs a window larger than 128 MiB, more than is allowed");
    case ZSTD_error_memory_allocation:
      return Fail("out of memory decompressing zstd data" + At(CompressedOffset()));
    default:
      return Fail("corrupt zstd data" + At(CompressedOffset()) + " (" + ZSTD_getErrorName(r) + ")");
  }
}

ptrdiff_t Decompressor::Read(uint8_t* out, size_t cap) {
  size_t produced = 0;
  while (produced < cap && stage_ != Stage::kFailed && stage_ != Stage::kEnd) {
    // Waiting for input only while there is nothing to hand out.
    const bool mayWait = produced == 0;
    if (stage_ == Stage::kBetween) {
      // At the end of the input Between must run even with too few bytes: it tells a proper end
      // from a cut or garbage.
      if (inEnd_ - inPos_ < MagicSize(kind_) && !eof_) {
        if (!mayWait || !Fill(MagicSize(kind_))) break;
      }
      Between();
      continue;
    }
    if (kind_ == Compression::kNone) {
      if (inPos_ == inEnd_) {
        if (eof_) {
          stage_ = Stage::kEnd;
        } else if (mayWait && Fill(1)) {
          continue;
        }
        break;
      }
      const size_t n = std::min(cap - produced, inEnd_ - inPos_);
      memcpy(out + produced, in_.get() + inPos_, n);
      inPos_ += n;
      produced += n;
      continue;
    }
    const size_t before = inPos_;
    size_t got = 0;
    if (kind_ == Compression::kGzip) {
      Inflate(out + produced, cap - produced, &got);
    } else {
      Unzstd(out + produced, cap - produced, &got);
    }
    produced += got;
    // Input taken without output is progress too, as when a header is parsed.
    if (got || inPos_ != before || stage_ != Stage::kInside) continue;
    // No progress with room for output: the decoder wants input. It is
    // asked first even with none at hand, since it may hold decoded bytes
    // (zlib does, from input it has taken) that must not wait for a pipe.
    if (inPos_ != inEnd_) {
      // With input and room both at hand, another call would change nothing and the loop would
      // spin.
      Fail(std::string("corrupt ") + CompressionName(kind_) + " data" + At(CompressedOffset()));
    } else if (eof_) {
      Fail(std::string(CompressionName(kind_)) + " stream cut short" + At(CompressedOffset()));
    } else if (!mayWait || !Fill(1)) {
      break;
    }
  }
  // Bytes come before the error: kFailed stays set, so the next call skips the loop and gives -1.
  if (produced) return ptrdiff_t(produced);
  return stage_ == Stage::kFailed ? -1 : 0;
}

}  // namespace lumlog
