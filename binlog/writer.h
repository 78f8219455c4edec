// The writer core shared by every record operation: ids, the definition
// step, and one encoder with two sinks (the log's staging area, and the
// bucket buffer).
//
// A record is assembled in a small stack buffer and handed to its sink in
// one piece: the bytes are those of one write per value, in the same order,
// for a fraction of the calls. A text too long for the buffer goes to the
// sink on its own, after the bytes before it.
//
// KHR messages reach a context's log from any thread while the context's
// thread records into it. A record that goes out in one piece takes the
// staging area's lock for its copy (staging.h); the definition step and a
// record written in several pieces hold that same lock throughout, so no
// other record lands inside them and every kind gets one id and one
// definition.
#pragma once

#include <stdio.h>
#include <string.h>

#include <cstddef>
#include <cstdint>

#include "binlog/schema.h"
#include "binlog/staging.h"
#include "lum_bin_log.h"

namespace lum_binlog {

// A driver object's address: recorded as 8 bytes, never followed.
struct Address {
  uint64_t value;
};
inline Address AddressOf(const void* object) { return Address{reinterpret_cast<uintptr_t>(object)}; }

// A framebuffer object's name as the records give it: 0 for none.
inline uint32_t NameOf(const LumFramebufferObject* fbo) { return fbo != nullptr ? fbo->name : 0; }

// The encoding each C++ value type gives, by the field letters of the schema.
template <typename T>
struct Letter;
template <>
struct Letter<uint32_t> {
  static constexpr bool Accepts(char c) { return c == 'i' || c == 'e'; }
};
template <>
struct Letter<uint64_t> {
  static constexpr bool Accepts(char c) { return c == 'l'; }
};
template <>
struct Letter<Address> {
  static constexpr bool Accepts(char c) { return c == 'p'; }
};
template <>
struct Letter<const char*> {
  static constexpr bool Accepts(char c) { return c == 's'; }
};

// True when the value types, in order, match the first fields of kind K and
// every field after them is an element array ("ao").
template <uint32_t K, typename... Values>
constexpr bool FieldsMatch() {
  const KindSchema& kind = kKinds[K];
  constexpr size_t n = sizeof...(Values);
  if (kind.fieldCount < n) return false;
  bool (*const accepts[n + 1])(char) = {&Letter<Values>::Accepts..., nullptr};
  for (size_t i = 0; i < n; ++i) {
    if (!accepts[i](kind.fields[i][0])) return false;
  }
  for (size_t i = n; i < kind.fieldCount; ++i) {
    if (kind.fields[i][0] != 'a' || kind.fields[i][1] != 'o') return false;
  }
  return true;
}

// The next id; after 255 comes 1, never 0. Under the staging area's lock
// once the log is shared.
inline uint8_t TakeId(LumBinLog* log) {
  const uint8_t id = log->nextId;
  log->nextId = static_cast<uint8_t>(id == 255 ? 1 : id + 1);
  return id;
}

// A zero-filled bucket chunk, or null (a fault point in the test flavour).
uint8_t* NewBucketChunk(uint32_t size);

// The id of kind or enumeration `index` once defined, else 0. An id is
// published only after its definition is staged.
inline uint8_t DefinedId(const LumBinLog* log, uint32_t index) {
  return __atomic_load_n(&log->structIds[index], __ATOMIC_ACQUIRE);
}
inline void PublishId(LumBinLog* log, uint32_t index, uint8_t id) {
  __atomic_store_n(&log->structIds[index], id, __ATOMIC_RELEASE);
}

// Under the staging area's lock: the id of kind `index`, writing its
// definition first unless another thread has just done so.
uint8_t DefineSlow(LumBinLog* log, uint32_t index);

// The definition step: the kind's id, defining it in the file first if this
// is its first use.
inline uint8_t Define(LumBinLog* log, uint32_t index) {
  const uint8_t id = DefinedId(log, index);
  if (__builtin_expect(id != 0, 1)) return id;
  return DefineSlow(log, index);
}

// The log's staging area. Write: a whole record, the area's lock taken for
// the copy. Hold, Piece, Release: a record in several pieces, the lock held
// from the first piece to the last.
struct FileSink {
  static void Write(LumBinLog* log, const void* data, size_t size) {
    Staging* staging = StagingOf(log);
    Lock(staging);
    Append(log, staging, data, size);
    Unlock(staging);
  }
  static void Hold(LumBinLog* log) {
    Staging* staging = StagingOf(log);
    Lock(staging);
    BeginRun(staging);
  }
  static void Piece(LumBinLog* log, const void* data, size_t size) {
    AppendPiece(log, StagingOf(log), data, size);
  }
  static void Release(LumBinLog* log) { Unlock(StagingOf(log)); }
};

// The log's staging area, handed to the stream with the record: a frame's
// end, in one hold of the area.
struct HandOverSink {
  static void Write(LumBinLog* log, const void* data, size_t size) {
    Staging* staging = StagingOf(log);
    Lock(staging);
    Append(log, staging, data, size);
    WriteOut(log, staging, staging->used);
    Unlock(staging);
  }
  static void Hold(LumBinLog* log) { FileSink::Hold(log); }
  static void Piece(LumBinLog* log, const void* data, size_t size) { FileSink::Piece(log, data, size); }
  static void Release(LumBinLog* log) {
    Staging* staging = StagingOf(log);
    WriteOut(log, staging, staging->used);
    Unlock(staging);
  }
};

// The staging area while the caller holds it (the definition step).
struct HeldFileSink {
  static void Write(LumBinLog* log, const void* data, size_t size) { FileSink::Piece(log, data, size); }
  static void Hold(LumBinLog*) {}
  static void Piece(LumBinLog* log, const void* data, size_t size) { FileSink::Piece(log, data, size); }
  static void Release(LumBinLog*) {}
};

// LumBinLog::BucketMemcpy, with the copy into room left in the current
// chunk inline.
inline bool BucketAppend(LumBinLog* log, const void* data, size_t size) {
  const uint32_t index = log->bucketChunkIndex;
  if (__builtin_expect(index < LumBinLogBucketChunkCount && log->bucketChunks[index] != nullptr &&
                           size <= log->bucketChunkSize - log->bucketChunkUsed,
                       1)) {
    memcpy(log->bucketChunks[index] + log->bucketChunkUsed, data, size);
    log->bucketChunkUsed += static_cast<uint32_t>(size);
    return true;
  }
  return log->BucketMemcpy(data, static_cast<unsigned>(size));
}

// The bucket buffer belongs to the context's thread; its bytes reach the
// staging area in one held run at BucketFinalize.
struct BucketSink {
  static void Write(LumBinLog* log, const void* data, size_t size) {
    // Once the buffer is full the bucket is dropped as a whole at
    // BucketFinalize; the result is not needed here.
    (void)BucketAppend(log, data, size);
  }
  static void Hold(LumBinLog*) {}
  static void Piece(LumBinLog* log, const void* data, size_t size) { Write(log, data, size); }
  static void Release(LumBinLog*) {}
};

// Bytes of a value of fixed width; 0 for a text.
template <typename T>
struct Width {
  static constexpr size_t value = 0;
};
template <>
struct Width<uint32_t> {
  static constexpr size_t value = 4;
};
template <>
struct Width<uint64_t> {
  static constexpr size_t value = 8;
};
template <>
struct Width<Address> {
  static constexpr size_t value = 8;
};

// Little-endian stores; on a little-endian host a plain copy.
template <typename T>
inline uint8_t* StoreLE(uint8_t* at, T value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(at, &value, sizeof value);
#else
  for (size_t i = 0; i < sizeof value; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
#endif
  return at + sizeof value;
}
inline uint8_t* Store(uint8_t* at, uint32_t value) { return StoreLE(at, value); }
inline uint8_t* Store(uint8_t* at, uint64_t value) { return StoreLE(at, value); }
inline uint8_t* Store(uint8_t* at, Address address) { return Store(at, address.value); }

template <typename Sink>
class Encoder {
 public:
  explicit Encoder(LumBinLog* log) : log_(log) {}
  // Hands the rest to the sink; a record that went out in pieces lets the
  // sink go only now.
  ~Encoder() {
    Spill();
    if (held_) Sink::Release(log_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void Byte(uint8_t value) {
    Reserve(1);
    bytes_[used_++] = value;
  }
  void Put(uint32_t value) {
    Reserve(4);
    used_ = StoreLE(bytes_ + used_, value) - bytes_;
  }
  void Put(uint64_t value) {
    Reserve(8);
    used_ = StoreLE(bytes_ + used_, value) - bytes_;
  }
  void Put(Address address) { Put(address.value); }
  // The text with its NUL; a null text is written as an empty one.
  void Put(const char* text) { Text(text != nullptr ? text : "", text != nullptr ? strlen(text) : 0); }
  // `length` characters of `text` and a NUL.
  void Text(const char* text, size_t length) {
    if (length + 1 <= kCapacity - used_) {
      memcpy(bytes_ + used_, text, length);
      used_ += length;
      bytes_[used_++] = 0;
      return;
    }
    SpillPiece();
    if (length + 1 <= kCapacity) {
      Text(text, length);
      return;
    }
    Sink::Piece(log_, text, length + 1);  // the text's own NUL follows it
  }
  // Values of fixed width after one check for room, else one by one.
  template <typename... Values>
  void PutAll(const Values&... values) {
    constexpr size_t fixed = (Width<Values>::value + ... + 0);
    if constexpr (((Width<Values>::value != 0) && ...) && fixed <= kCapacity) {
      Reserve(fixed);
      uint8_t* at = bytes_ + used_;
      ((at = Store(at, values)), ...);
      used_ = at - bytes_;
    } else {
      (Put(values), ...);
    }
  }

 private:
  static constexpr size_t kCapacity = 256;
  void Reserve(size_t size) {
    if (__builtin_expect(used_ + size > kCapacity, 0)) SpillPiece();
  }
  // A piece with more to follow: the sink is held from here to the end.
  void SpillPiece() {
    if (!held_) {
      Sink::Hold(log_);
      held_ = true;
    }
    Spill();
  }
  void Spill() {
    if (used_ == 0) return;
    if (held_) {
      Sink::Piece(log_, bytes_, used_);
    } else {
      Sink::Write(log_, bytes_, used_);
    }
    used_ = 0;
  }
  LumBinLog* log_;
  bool held_ = false;
  size_t used_ = 0;
  uint8_t bytes_[kCapacity];
};

// One record of kind K straight to the file: the definition step, the id,
// the values in field order, the end marker. A record without texts has a
// size known here and is assembled in an array of exactly that size.
template <uint32_t K, typename Sink = FileSink, typename... Values>
inline void WriteRecord(LumBinLog* log, const Values&... values) {
  static_assert(FieldsMatch<K, Values...>() && kKinds[K].fieldCount == sizeof...(Values),
                "the values must match the kind's fields");
  const uint8_t id = Define(log, K);
  if constexpr (((Width<Values>::value != 0) && ...)) {
    uint8_t bytes[1 + (Width<Values>::value + ... + 0) + 1];
    uint8_t* at = bytes;
    *at++ = id;
    ((at = Store(at, values)), ...);
    *at = log->endMarker;
    Sink::Write(log, bytes, sizeof bytes);
  } else {
    Encoder<Sink> out(log);
    out.Byte(id);
    out.PutAll(values...);
    out.Byte(log->endMarker);
  }
}

// The id and the leading values of a record or element of kind K whose
// remaining fields are element arrays; the caller adds the elements and the
// end marker.
template <uint32_t K, typename Sink, typename... Values>
inline void PutHead(Encoder<Sink>& out, uint8_t id, const Values&... values) {
  static_assert(FieldsMatch<K, Values...>(), "the values must match the kind's fields");
  out.Byte(id);
  out.PutAll(values...);
}

// A complete element or record of kind K into `out`, id and end marker
// included.
template <uint32_t K, typename Sink, typename... Values>
inline void PutRecord(Encoder<Sink>& out, uint8_t id, uint8_t endMarker, const Values&... values) {
  static_assert(FieldsMatch<K, Values...>() && kKinds[K].fieldCount == sizeof...(Values),
                "the values must match the kind's fields");
  out.Byte(id);
  out.PutAll(values...);
  out.Byte(endMarker);
}

}  // namespace lum_binlog
