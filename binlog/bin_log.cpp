// LumBinLog lifecycle, the definition step and the enumeration definitions.
#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "binlog/schema.h"
#include "binlog/writer.h"
#include "lum_bin_log.h"
#include "lum_memory.h"
#include "lum_os_utils.h"
#include "platform/fault.h"

using lum_platform::Fault;
using lum_platform::ShouldFail;

namespace lum_binlog {

// Writes the definition of one record kind and returns its id; a kind already defined returns its
// existing id and writes nothing.
uint8_t DefineSlow(LumBinLog* log, uint32_t index) {
  StagingHold hold(log);
  // Looked up again under the hold: another thread may have defined the kind before this one got
  // the hold, and a second definition would use up another id.
  uint8_t id = DefinedId(log, index);
  if (id != 0) return id;
  const KindSchema& kind = kKinds[index];
  id = TakeId(log);
  {
    Encoder<HeldFileSink> out(log);
    out.Byte(log->defMarker);
    out.Byte(id);
    out.Put(kind.name);
    for (uint32_t i = 0; i < kind.fieldCount; ++i) out.Put(kind.fields[i]);
    // No field count is written, so this zero byte is what ends the list.
    out.Byte(0);
  }
  PublishId(log, index, id);
  return id;
}

// Returns null on failure, which callers tolerate: Init leaves slot 0 empty, and BucketMemcpy
// gives up the bucket at hand.
uint8_t* NewBucketChunk(uint32_t size) {
  if (ShouldFail(Fault::kBinLogChunkAlloc)) return nullptr;
  return static_cast<uint8_t*>(LumCalloc(size, LumAllocZeroFill, LumMemTypeDefault));
}

}  // namespace lum_binlog

LumBinLog::LumBinLog() {}

LumBinLog::~LumBinLog() {}

// The context's log flag follows the result: set on success, cleared on either failure. The object
// is built in LumCalloc memory, so it must be released by Destroy, not by delete.
LumBinLog* LumBinLog::Create(LumContext* context) {
  void* memory =
      ShouldFail(Fault::kBinLogAlloc) ? nullptr : LumCalloc(sizeof(LumBinLog), LumAllocFlagsObject, LumMemTypeDefault);
  if (memory == nullptr) {
    if (context != nullptr) context->logFlags &= static_cast<uint8_t>(~LumContextLogFlagBinLog);
    return nullptr;
  }
  LumBinLog* log = new (memory) LumBinLog();
  if (log->Init(context) != 0) {
    log->~LumBinLog();
    LumFree(memory, LumFreeFlagsObject);
    if (context != nullptr) context->logFlags &= static_cast<uint8_t>(~LumContextLogFlagBinLog);
    return nullptr;
  }
  if (context != nullptr) context->logFlags |= LumContextLogFlagBinLog;
  return log;
}

int LumBinLog::Init(const LumContext* context) {
  const int32_t pid = LumOsUtils::GetProcessID();

  // The seeds differ by one, so a log with a context and one without draw from different sequences
  // in the same process: pid 1200 gives 1201 and 1200.
  srand(static_cast<unsigned>(context != nullptr ? pid + 1 : pid));
  unsigned marker;
  do {
    marker = static_cast<unsigned>(rand()) & 0xFFu;
  } while (marker < 1 || marker > 253);
  if (const int forced = lum_platform::TestBinLogMarker(); forced != 0) marker = static_cast<unsigned>(forced);
  defMarker = static_cast<uint8_t>(marker);

  file = lum_binlog::OpenLog(this, context);
  if (file == nullptr) return 1;

  bucketChunkSize = LumBinLogMinChunkSize;
  if (context != nullptr) {
    // The setting can only raise the chunk size; zero or a small value keeps the minimum.
    const uint32_t asked = context->device->instance->settings->binLogChunkSize;
    if (asked > bucketChunkSize) bucketChunkSize = asked;
  }

  // The cap of 253 keeps both markers within a byte. Marker 253 gives 254, 255 and a first id of
  // 256, which wraps to 0 and becomes 1, because id 0 means undefined.
  enumMarker = static_cast<uint8_t>(defMarker + 1);
  endMarker = static_cast<uint8_t>(defMarker + 2);
  nextId = static_cast<uint8_t>(defMarker + 3);
  if (nextId == 0) nextId = 1;

  // On failure the bucket buffer tries again when it is first needed.
  bucketChunks[0] = lum_binlog::NewBucketChunk(bucketChunkSize);

  lum_binlog::WriteRecord<StructIndexVersion>(this, uint32_t{LumBinLogMajorVersion}, uint32_t{LumBinLogMinorVersion});
  // kEnums begins at StructIndexFlushReason, hence the shifted index.
  for (uint32_t index = StructIndexFlushReason; index < StructIndexCount; ++index) {
    const lum_binlog::EnumSchema& e = lum_binlog::kEnums[index - StructIndexFlushReason];
    DumpEnum(static_cast<StructIndex>(index), e.name, const_cast<const char**>(e.values), e.count);
  }
  // On disk from the start: a log killed before its first frame is whole.
  lum_binlog::HandOver(this);
  return 0;
}

// CloseLog runs while the file is still open. The object frees itself here, so the caller's
// pointer is dead afterwards.
void LumBinLog::Destroy(LumContext* context) {
  lum_binlog::CloseLog(this);
  if (file != nullptr) {
    fclose(file);
    file = nullptr;
  }
  for (uint8_t*& chunk : bucketChunks) {
    if (chunk != nullptr) LumFree(chunk, 0);
    chunk = nullptr;
  }
  if (context != nullptr) context->logFlags &= static_cast<uint8_t>(~LumContextLogFlagBinLog);
  this->~LumBinLog();
  LumFree(this, LumFreeFlagsObject);
}

// Enumerations take ids from the same counter as record kinds. Repeating an index does nothing.
void LumBinLog::DumpEnum(StructIndex index, const char* name, const char** values, unsigned count) {
  // An index past the table has no id byte to mark it defined.
  if (index >= StructIndexCount || lum_binlog::DefinedId(this, index) != 0) return;
  lum_binlog::StagingHold hold(this);
  if (lum_binlog::DefinedId(this, index) != 0) return;
  const uint8_t id = lum_binlog::TakeId(this);
  {
    lum_binlog::Encoder<lum_binlog::HeldFileSink> out(this);
    out.Byte(enumMarker);
    out.Byte(id);
    out.Put(name);
    for (unsigned i = 0; i < count; ++i) out.Put(values[i]);
    out.Byte(0);
  }
  lum_binlog::PublishId(this, index, id);
}
