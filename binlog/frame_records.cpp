// Frame, submission and message records.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "binlog/writer.h"
#include "diagnostics/format_text.h"
#include "lum_bin_log.h"

using lum_binlog::WriteRecord;

namespace {

// A text record assembled around its formatted message: the id, the
// leading 32-bit values, the text formatted in place, its NUL and the end
// marker, handed to the file sink in one write.
template <size_t kLeadingWords>
struct TextRecord {
  static constexpr size_t kTextOffset = 1 + 4 * kLeadingWords;
  uint8_t bytes[kTextOffset + LumBinLogTextBytes + 1];

  char* text() { return reinterpret_cast<char*>(bytes + kTextOffset); }
  void SetWord(size_t index, uint32_t value) { (void)lum_binlog::Store(bytes + 1 + 4 * index, value); }
  // `length`: characters of the formatted text before its NUL.
  void Write(LumBinLog* log, uint8_t id, size_t length) {
    bytes[0] = id;
    bytes[kTextOffset + length + 1] = log->endMarker;
    lum_binlog::FileSink::Write(log, bytes, kTextOffset + length + 2);
  }
};

}  // namespace

void LumBinLog::SubmitConfig(unsigned timestampGranularity, unsigned binsPerSubmit, unsigned separateBinningPass) {
  WriteRecord<StructIndexSubmitConfig>(this, uint32_t{timestampGranularity}, uint32_t{binsPerSubmit},
                                       uint32_t{separateBinningPass});
}

// A frame's end hands its records to the kernel: a program killed from here
// on keeps them.
void LumBinLog::EndFrame(unsigned frameNumber) {
  WriteRecord<StructIndexEndFrame, lum_binlog::HandOverSink>(this, uint32_t{frameNumber});
}

void LumBinLog::KHRPrint(LumKhrDebugSource source, LumKhrDebugType type, LumKhrDebugSeverity severity,
                         const char* format, va_list args) {
  static_assert(lum_binlog::FieldsMatch<StructIndexKHRDebug, uint32_t, uint32_t, uint32_t, const char*>(),
                "KHRDebug fields");
  TextRecord<3> record;
  // Formatted before the definition step, so that a definition never splits
  // a message.
  (void)lum_diagnostics::FormatText(record.text(), LumBinLogTextBytes, format, args);
  const size_t length = strlen(record.text());
  const uint8_t id = lum_binlog::Define(this, StructIndexKHRDebug);
  record.SetWord(0, static_cast<uint32_t>(source));
  record.SetWord(1, static_cast<uint32_t>(type));
  record.SetWord(2, static_cast<uint32_t>(severity));
  record.Write(this, id, length);
}

void LumBinLog::DriverFlow(const char* format, ...) {
  static_assert(lum_binlog::FieldsMatch<StructIndexDriverFlow, const char*>(), "DriverFlow fields");
  TextRecord<0> record;
  va_list args;
  va_start(args, format);
  (void)lum_diagnostics::FormatText(record.text(), LumBinLogTextBytes, format, args);
  const size_t length = strlen(record.text());
  va_end(args);
  record.Write(this, lum_binlog::Define(this, StructIndexDriverFlow), length);
}

void LumBinLog::Flush(unsigned flushReason) { WriteRecord<StructIndexFlush>(this, uint32_t{flushReason}); }

void LumBinLog::Swap(unsigned frameNumber) { WriteRecord<StructIndexSwap>(this, uint32_t{frameNumber}); }

void LumBinLog::GmemSize(unsigned sizeInBytes) { WriteRecord<StructIndexGmemSize>(this, uint32_t{sizeInBytes}); }

void LumBinLog::FormBinGroup(unsigned groupId, unsigned numXBins, unsigned numYBins, unsigned xBinOffset,
                             unsigned yBinOffset) {
  WriteRecord<StructIndexFormBinGroup>(this, uint32_t{groupId}, uint32_t{numXBins}, uint32_t{numYBins},
                                       uint32_t{xBinOffset}, uint32_t{yBinOffset});
}
