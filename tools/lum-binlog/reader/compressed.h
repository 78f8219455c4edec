// Compressed logs: gzip and zstd streams, recognised by their first bytes
// and decompressed as they are read.
//
// A Decompressor reads a descriptor (a regular file, a pipe, standard input)
// from where it stands and hands out the decompressed bytes in pieces of the
// caller's size, so memory stays bounded whatever the input: a 256 KiB input
// buffer, the library's state, and for zstd the frame's window, refused above
// `Decompressor::kMaxWindow`. A stream decompresses to everything its
// members (gzip) or frames (zstd, skippable frames passed over) hold, one
// after the other, as `gzip -d` and `zstd -d` do; anything else after the
// last of them is an error, and so is a stream that ends inside one. Every
// byte decoded before an error is handed out first; the error comes on the
// next call. (Of a zstd frame whose checksum fails, libzstd keeps back what
// it decoded in the call that found it: those bytes are wrong anyway.)
//
// Each object is independent: several may run on several threads at once;
// one object is for one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumlog {

enum class Compression { kNone, kGzip, kZstd };

// What a stream starting with the `n` bytes at `p` is: gzip (1f 8b), zstd (a
// frame, 28 b5 2f fd, or a skippable frame, 5? 2a 4d 18); kNone when no magic
// matches or `n` is too short to tell.
Compression DetectCompression(const uint8_t* p, size_t n);
// "gzip", "zstd", "none".
const char* CompressionName(Compression c);

class Decompressor {
 public:
  static constexpr size_t kInputSize = 256u << 10;
  // The largest zstd window accepted: `zstd --long` goes up to 128 MiB by
  // default, and a frame may claim up to 3.75 TiB.
  static constexpr uint64_t kMaxWindow = 128u << 20;

  Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor();

  // Reads `fd` from its current position; the descriptor stays the caller's
  // (never closed here) and must stay open while the object reads it. kNone
  // hands the bytes out as they are. False with `*error` set when the
  // library cannot start (no memory).
  bool Open(int fd, Compression c, std::string* error);
  // The same, for a stream whose first `headSize` bytes the caller has
  // already read from `fd` (to detect the compression of a pipe): they are
  // taken from `head` (copied) before `fd`. `headSize` is at most
  // kInputSize.
  bool Open(int fd, Compression c, std::string* error, const uint8_t* head, size_t headSize);

  // Up to `cap` decompressed bytes into `out`: how many, 0 at the end of
  // the stream (or when `cap` is 0), -1 on an error, which Error() then
  // describes with its compressed offset; every later call gives -1 again.
  // Blocks in read(2) only when it has nothing to hand out.
  ptrdiff_t Read(uint8_t* out, size_t cap);

  const std::string& Error() const { return error_; }
  // Compressed bytes consumed so far, counted from where `fd` stood at Open
  // (the head included).
  uint64_t CompressedOffset() const { return base_ + inPos_; }

 private:
  struct Codec;
  // Where the next bytes of the stream are: inside a member or frame, or
  // between two (the start and the end included).
  enum class Stage { kBetween, kInside, kEnd, kFailed };

  bool Fill(size_t want);
  // Sets the error; every Read from now on gives -1.
  void Fail(std::string message);
  // One call of the library: `*produced` bytes into `out`.
  void Inflate(uint8_t* out, size_t cap, size_t* produced);
  void Unzstd(uint8_t* out, size_t cap, size_t* produced);
  // With the magic's bytes at hand (or the input at its end): starts the
  // next member or frame, ends the stream, or fails.
  void Between();

  int fd_ = -1;
  Compression kind_ = Compression::kNone;
  Stage stage_ = Stage::kBetween;
  std::unique_ptr<uint8_t[]> in_;
  size_t inPos_ = 0, inEnd_ = 0;  // the bytes of in_ not yet consumed
  uint64_t base_ = 0;             // stream offset of in_[0]
  bool eof_ = false;              // read(2) gave 0
  bool any_ = false;              // some member or frame has begun
  uint64_t start_ = 0;            // offset of the current member or frame
  std::unique_ptr<Codec> codec_;
  std::string error_;
};

}  // namespace lumlog
