// The binary log file: markers and ids, the preamble, the lifecycle and its
// failure paths, and every record kind of the frame and command families,
// checked byte for byte against the hand-built expectation.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lum_bin_log.h"
#include "lum_memory.h"
#include "tests/binlog/bin_log_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/open_descriptors.h"

namespace lum_test {
namespace {

using lum_platform::Fault;

// With marker 0x40 the enumeration marker is 0x41 and the end marker 0x42, so ids start at 0x43
// with Version. The bytes are written out by hand here, which keeps the check independent of
// BinLogBytes; the comparison with BinLogBytes further down then ties that builder to the same
// layout.
TEST_F(BinLogTest, LiteralExampleWithMarker0x40) {
  LumBinLog* log = Open(0x40);
  ASSERT_NE(log, nullptr);
  log->Flush(1);
  const std::vector<uint8_t> file = Close(log);

  // The document's own example, literally: the Version definition and
  // record, the first enumeration's start, the first Flush.
  const std::vector<uint8_t> versionDef = {0x40, 0x43, 'V', 'e', 'r', 's', 'i', 'o', 'n', 0};
  // Guards the fixed-offset comparisons below: the last one at the front of the file ends at
  // offset 53.
  ASSERT_GE(file.size(), 64u);
  EXPECT_TRUE(std::equal(versionDef.begin(), versionDef.end(), file.begin()));
  // The sizeof terms count each field text with its NUL, and the final 1 is the empty string that
  // closes the field list: 10 + 15 + 15 + 1 = 41. The closing zero is therefore at offset 40 and
  // the first record at 41.
  const size_t defEnd = versionDef.size() + sizeof("iMajor Version") + sizeof("iMinor Version") + 1;
  EXPECT_EQ(file[defEnd - 1], 0);
  // Id 0x43, then 1 and 3 as little-endian 32-bit values, then the end marker 0x42. The last two
  // bytes already belong to the next item: enumeration marker 0x41 and id 0x44.
  const std::vector<uint8_t> versionRecord = {0x43, 1, 0, 0, 0, 3, 0, 0, 0, 0x42, 0x41, 0x44};
  EXPECT_TRUE(std::equal(versionRecord.begin(), versionRecord.end(), file.begin() + defEnd));
  // A kind's definition directly precedes its first record, so both are expected together as the
  // last 29 bytes of the file. The record repeats the id 0x4C, carries the reason 1 and ends with
  // 0x42.
  const std::vector<uint8_t> flush = {0x40, 0x4C, 'F', 'l', 'u', 's', 'h', 0, 'e',  'F', 'l', 'u', 's', 'h', ' ',
                                      'R',  'e',  'a', 's', 'o', 'n', 0,   0, 0x4C, 1,   0,   0,   0,   0x42};
  EXPECT_TRUE(std::equal(flush.begin(), flush.end(), file.end() - flush.size()));

  BinLogBytes expected = Expected(0x40);
  expected.Begin("Flush").U32(1).End();
  EXPECT_TRUE(SameBytes(file, expected.bytes()));
  // The preamble's enumerations use up the ids through 0x4B, which is why Flush, the first kind
  // logged, is defined as 0x4C above.
  EXPECT_EQ(expected.IdOf("Flush Reason"), 0x44);
  EXPECT_EQ(expected.IdOf("BltLibEngine"), 0x4B);
}

// One definition marker with the values that must follow from it in 8-bit arithmetic, where 0 is
// never handed out as an id.
struct WrapCase {
  int marker;
  uint8_t versionId;
  uint8_t flushReasonId;
  uint8_t endMarker;
};

// GoogleTest finds this overload through the parameter's namespace and uses it in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << "D " << c.marker; }

// BinLogTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BinLogWrapTest : public BinLogTest, public ::testing::WithParamInterface<WrapCase> {};

// Checks the ids twice: in the live object, and in the file, where a record logged after the
// preamble shows that numbering goes on correctly past the wrap.
TEST_P(BinLogWrapTest, IdsSkipZeroAndMarkersFollowD) {
  const WrapCase& c = GetParam();
  LumBinLog* log = Open(c.marker);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->defMarker, c.marker);
  EXPECT_EQ(log->enumMarker, static_cast<uint8_t>(c.marker + 1));
  EXPECT_EQ(log->endMarker, c.endMarker);
  EXPECT_EQ(log->structIds[LumBinLog::StructIndexVersion], c.versionId);
  EXPECT_EQ(log->structIds[LumBinLog::StructIndexFlushReason], c.flushReasonId);
  log->EndFrame(7);
  const std::vector<uint8_t> file = Close(log);
  BinLogBytes expected = Expected(static_cast<uint8_t>(c.marker));
  expected.Begin("EndFrame").U32(7).End();
  EXPECT_TRUE(SameBytes(file, expected.bytes()));
}

// Marker 252 gives 253 and 254 as the other markers and 255 to Version; the next id would be 256,
// which is 0 in a byte and is skipped, so Flush Reason gets 1. With 253 the end marker is 255 and
// the wrap comes one step earlier: Version gets 1 and Flush Reason 2.
INSTANTIATE_TEST_SUITE_P(Markers, BinLogWrapTest,
                         ::testing::Values(WrapCase{1, 4, 5, 3}, WrapCase{252, 255, 1, 254}, WrapCase{253, 1, 2, 255}),
                         [](const auto& info) { return "D" + std::to_string(info.param.marker); });

// Without the test hook the marker comes from srand(pid + 1) with a
// context, srand(pid) without one: the low byte of rand() until it is 1..253.
unsigned DrawnMarker(unsigned seed) {
  // Reseeding restarts the process-wide rand() sequence, so the same seed replays the draws made
  // when the log was created.
  srand(seed);
  unsigned d;
  // Rejecting 254 and 255 leaves room for the two markers that follow: 253 is the largest value
  // for which marker + 2 still fits in a byte.
  do {
    d = static_cast<unsigned>(rand()) & 0xFF;
  } while (d < 1 || d > 253);
  return d;
}

// Calls Create directly because Open forces a marker and would bypass the draw. The marker is
// copied before Close, as the log is not to be read after Destroy.
TEST_F(BinLogTest, MarkerIsDrawnFromTheProcessSeed) {
  LumBinLog* log = LumBinLog::Create(&context_);
  ASSERT_NE(log, nullptr);
  const uint8_t drawn = log->defMarker;
  Close(log);
  EXPECT_EQ(drawn, DrawnMarker(static_cast<unsigned>(getpid()) + 1));
}

// Init is called on a zero-filled block of its own, since the test's Create path always passes a
// context. With no context there are no settings to read, and the chunk size is the minimum of
// 256. The file name then ends in _0.bin, the null address in hexadecimal.
TEST_F(BinLogTest, InitWithoutContext) {
  void* memory = LumCalloc(sizeof(LumBinLog), LumAllocZeroFill, LumMemTypeDefault);
  LumBinLog* log = static_cast<LumBinLog*>(memory);
  ASSERT_EQ(log->Init(nullptr), 0);
  EXPECT_EQ(log->defMarker, DrawnMarker(static_cast<unsigned>(getpid())));
  EXPECT_EQ(log->bucketChunkSize, 256u);
  const uint8_t marker = log->defMarker;
  log->Destroy(&context_);
  EXPECT_TRUE(SameBytes(ReadFileBytes(LogPath(nullptr)), Expected(marker).bytes()));
}

TEST_F(BinLogTest, FileNameCarriesPidAndContextAddress) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->Destroy(&context_);
  char name[64];
  // The cast keeps the low 32 bits of the address: a context at 0x7ffd12345678 appears in the name
  // as 12345678.
  snprintf(name, sizeof name, "lum_bin_log_%d_%x.bin", getpid(),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(&context_)));
  EXPECT_TRUE(std::filesystem::exists(std::string("data/misc/gpu/") + name)) << name;
}

TEST_F(BinLogTest, ChunkSizeIsAtLeast256) {
  for (const auto& [asked, chunk] : {std::pair<uint32_t, uint32_t>{0, 256}, {100, 256}, {256, 256}, {4096, 4096}}) {
    // Set before Open, because the size is taken over while the log is created. Requests of 0 and
    // 100 are raised to 256; 4096 is kept.
    settings_.binLogChunkSize = asked;
    LumBinLog* log = Open();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->bucketChunkSize, chunk) << "asked " << asked;
    // The first chunk has to exist as soon as Create returns, before anything is logged.
    EXPECT_NE(log->bucketChunks[0], nullptr);
    log->Destroy(&context_);
  }
}

TEST_F(BinLogTest, CreateAndDestroyKeepTheOtherFlagBits) {
  // 0x83 has bits 0, 1 and 7 set. Create adds bit 2, giving 0x87, and Destroy takes only that bit
  // away again.
  context_.logFlags = 0x83;
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(context_.logFlags, 0x87);
  log->Destroy(&context_);
  EXPECT_EQ(context_.logFlags, 0x83);
}

TEST_F(BinLogTest, DumpEnumOncePerIndex) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  // Both calls below must leave nextId alone: a consumed id would shift the ids of the kinds
  // defined later, even if no bytes were written.
  const uint8_t next = log->nextId;
  const char* names[] = {"X"};
  log->DumpEnum(LumBinLog::StructIndexRenderMode, "Again", names, 1);
  // An index past the table has no id byte: ignored, not written past it.
  log->DumpEnum(static_cast<LumBinLog::StructIndex>(LumBinLog::StructIndexCount), "Past", names, 1);
  EXPECT_EQ(log->nextId, next);
  EXPECT_TRUE(SameBytes(Close(log), Expected().bytes()));
}

// Every way Create can fail leaves null, bit 2 clear, no file descriptor and
// (under the sanitizers) no block behind.
struct CreateFailure {
  const char* name;
  Fault fault;
  // Number of matching calls that succeed before the fault strikes: 1 with kHeapAlloc lets the
  // object's block through and fails the path buffer.
  int skip;
};

void PrintTo(const CreateFailure& c, std::ostream* os) { *os << c.name; }

class BinLogCreateFailureTest : public BinLogTest, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(BinLogCreateFailureTest, ReturnsNullAndClearsTheFlag) {
  // All bits start set, so the check shows both that bit 2 is cleared and that the others survive:
  // 0xFF becomes 0xFB.
  context_.logFlags = 0xFF;
  const int descriptors = OpenDescriptors();
  {
    // The inner scope ends the fault before the checks, so that they run with normal behaviour
    // restored.
    ScopedFault fault(GetParam().fault, GetParam().skip);
    EXPECT_EQ(Open(), nullptr);
  }
  EXPECT_EQ(context_.logFlags, 0xFB);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The later the failure, the more there is to undo: when the open fails, the object's block and
// the path buffer already exist.
INSTANTIATE_TEST_SUITE_P(Faults, BinLogCreateFailureTest,
                         ::testing::Values(CreateFailure{"Object", Fault::kBinLogAlloc, 0},
                                           // the object's block, then the path buffer
                                           CreateFailure{"PathBuffer", Fault::kHeapAlloc, 1},
                                           CreateFailure{"File", Fault::kBinLogFileOpen, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// SetUp made the directory; Create must not make it again. The flag is set beforehand to show that
// a failed Create clears it rather than leaving it as found.
TEST_F(BinLogTest, MissingDirectoryFailsCreate) {
  std::filesystem::remove_all("data/misc/gpu");
  context_.logFlags = LumContextLogFlagBinLog;
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(context_.logFlags, 0);
}

// The directory is shared between processes: a link planted at the log's
// name must not send the log elsewhere.
TEST_F(BinLogTest, SymbolicLinkAtTheLogNameIsNotFollowed) {
  scratch_.WriteFile("victim", "keep");
  // The target is spelled with the scratch directory's path because a bare "victim" would be
  // resolved relative to the link's own directory, data/misc/gpu.
  scratch_.Symlink(scratch_.path() + "/victim", LogPath(&context_));
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(context_.logFlags, 0);
  std::vector<uint8_t> victim = ReadFileBytes("victim");
  EXPECT_EQ(std::string(victim.begin(), victim.end()), "keep");
}

TEST_F(BinLogTest, ExistingLogIsTruncated) {
  // Old bytes left behind the new preamble would make the comparison below fail.
  scratch_.WriteFile(LogPath(&context_), std::string(5000, 'x'));
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(SameBytes(Close(log), Expected().bytes()));
}

// A failing stream loses the bytes handed to it and nothing else happens.
TEST_F(BinLogTest, WriteErrorsAreIgnored) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->EndFrame(0);  // the frame goes to the file
  FILE* real = log->file;
  // Writes to /dev/full fail with ENOSPC. The stream is made unbuffered so that the failure
  // happens during the hand-over itself and no bytes linger in stdio until fclose.
  log->file = fopen("/dev/full", "wb");
  ASSERT_NE(log->file, nullptr);
  setvbuf(log->file, nullptr, _IONBF, 0);
  log->DrawArrays(1, 2, 3, 4);
  log->DriverFlow("lost %d", 1);
  log->EndFrame(1);  // this frame is handed to the failing stream
  fclose(log->file);
  // The real stream must be back before Close, which finds the file's path through the descriptor
  // of log->file and has the last record written there.
  log->file = real;
  log->Flush(2);
  const std::vector<uint8_t> file = Close(log);

  // The lost definitions kept their ids; the log went on after them.
  BinLogBytes all = Expected();
  all.Begin("EndFrame").U32(0).End();
  // The expectation is first built as if nothing were lost, then the range from kept to lost is
  // cut out. This keeps the numbering: EndFrame is 0x4C, the lost DrawArrays and DriverFlow take
  // 0x4D and 0x4E, and Flush must still be defined as 0x4F.
  const size_t kept = all.size();
  all.Begin("DrawArrays").U32(1).U32(2).U32(3).U32(4).End();
  all.Begin("DriverFlow").Str("lost 1").End();
  all.Begin("EndFrame").U32(1).End();
  const size_t lost = all.size();
  all.Begin("Flush").U32(2).End();
  std::vector<uint8_t> expected(all.bytes().begin(), all.bytes().begin() + kept);
  expected.insert(expected.end(), all.bytes().begin() + lost, all.bytes().end());
  EXPECT_TRUE(SameBytes(file, expected));
}

// KHRPrint takes a va_list, so this wrapper turns an ordinary variadic call into one.
void KhrPrint(LumBinLog* log, LumKhrDebugSource source, LumKhrDebugType type, LumKhrDebugSeverity severity,
              const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->KHRPrint(source, type, severity, format, args);
  va_end(args);
}

// Every frame, message and command record once, with edge values.
TEST_F(BinLogTest, FrameAndCommandRecords) {
  // Each call on the log is mirrored on x in the same order. The order matters, because the first
  // use of a kind assigns its id and writes its definition, while later uses add only a record.
  LumBinLog* log = Open(0x70);
  ASSERT_NE(log, nullptr);
  BinLogBytes x = Expected(0x70);
  const uint32_t max = 0xFFFFFFFFu;
  // The two resources have different memory types, so a record that mixed up source and
  // destination would show.
  LumResource source{26};
  LumResource destination{20};
  // All eight bytes of the address differ, so a shortened or reordered value is noticed.
  const void* buffer = reinterpret_cast<const void*>(uintptr_t{0x123456789ABCDEF0});

  log->SubmitConfig(1, max, 0);
  x.Begin("SubmitConfig").U32(1).U32(max).U32(0).End();
  log->EndFrame(max);
  x.Begin("EndFrame").U32(max).End();
  log->Swap(5);  // the same field name under a second kind and id
  x.Begin("Swap").U32(5).End();
  log->EndFrame(6);
  x.Begin("EndFrame").U32(6).End();
  KhrPrint(log, LumDebugSourceThirdParty, LumDebugTypePop, LumDebugSeverityHigh, "id %d: %s", 42, "bad");
  x.Begin("KHRDebug").U32(5).U32(8).U32(0x9146).Str("id 42: bad").End();
  // A severity outside the named values is written unchanged, and an empty text is still a field
  // of the record.
  KhrPrint(log, LumDebugSourceApi, LumDebugTypeError, static_cast<LumKhrDebugSeverity>(7), "%s", "");
  x.Begin("KHRDebug").U32(0).U32(0).U32(7).Str("").End();
  log->DriverFlow("100%% %s", "done");
  x.Begin("DriverFlow").Str("100% done").End();
  // Formatted text is cut to 4095 characters, which with the terminating NUL makes 4096 bytes.
  log->DriverFlow("%s", std::string(5000, 'q').c_str());
  x.Begin("DriverFlow").Str(std::string(4095, 'q')).End();
  log->DriverFlow("a%cb", 0);  // the text ends at its first NUL
  x.Begin("DriverFlow").Str("a").End();
  log->Flush(26);
  x.Begin("Flush").U32(26).End();
  log->GmemSize(max);
  x.Begin("GmemSize").U32(max).End();
  log->FormBinGroup(1, 2, 3, 4, max);
  x.Begin("FormBinGroup").U32(1).U32(2).U32(3).U32(4).U32(max).End();

  log->Clear("", &source, 1, 2, 3, 4, 5, 6, 7, 8, BltLibEngine2D);
  x.Begin("Clear").Str("").Ptr(&source).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(2).End();
  log->Clear("color", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, BltLibEngine3D);
  x.Begin("Clear").Str("color").U64(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).End();
  // The memory types are not arguments: the log reads them from the resources and places them
  // after the value that follows each address, here 26 after 1 and 20 after 7.
  log->Copy(&source, 1, 2, 3, 4, 5, 6, &destination, 7, 8, 9, 10, 11, 12, 13, 14);
  x.Begin("Copy").Ptr(&source).U32(1).U32(26).U32(2).U32(3).U32(4).U32(5).U32(6);
  x.Ptr(&destination).U32(7).U32(20).U32(8).U32(9).U32(10).U32(11).U32(12).U32(13).U32(14).End();
  log->Copy(nullptr, 1, 2, 3, 4, 5, 6, nullptr, 7, 8, 9, 10, 11, 12, 13, 14);
  x.Begin("Copy").U64(0).U32(1).U32(12).U32(2).U32(3).U32(4).U32(5).U32(6);
  x.U64(0).U32(7).U32(12).U32(8).U32(9).U32(10).U32(11).U32(12).U32(13).U32(14).End();
  log->MsaaResolve(&source, 1, 2, &destination, 3, 4, 5, max);
  x.Begin("Msaa Resolve").Ptr(&source).U32(1).U32(26).U32(2).Ptr(&destination).U32(3).U32(20).U32(4).U32(5);
  x.U32(max).End();
  log->MsaaUnresolve(&destination, 1, 2, &source, 3, 4);
  x.Begin("Msaa Unresolve").Ptr(&destination).U32(1).U32(20).U32(2).Ptr(&source).U32(3).U32(26).U32(4).End();
  log->DrawArrays(4, 0, max, 1);
  x.Begin("DrawArrays").U32(4).U32(0).U32(max).U32(1).End();
  log->DrawArraysIndirect(4, buffer, 3, 2);
  x.Begin("DrawArraysIndirect").U32(4).Ptr(buffer).U32(3).U32(2).End();
  log->DrawElements(4, 6, 0x1403, nullptr, 1);
  x.Begin("DrawElements").U32(4).U32(6).U32(0x1403).U64(0).U32(1).End();
  log->DrawElementsIndirect(5, 7, 0x1405, buffer, 9);
  x.Begin("DrawElementsIndirect").U32(5).U32(7).U32(0x1405).Ptr(buffer).U32(9).End();
  log->Dispatch(1, max, 3);
  x.Begin("Dispatch").U32(1).U32(max).U32(3).End();
  // The offset needs more than 32 bits; cut to 32 it would read 4.
  log->DispatchIndirect(0x100000004ul, 1, 2, 3);
  x.Begin("DispatchIndirect").U64(0x100000004ull).U32(1).U32(2).U32(3).End();
  log->UpdateSubresource("map", &source, 3);
  x.Begin("UpdateSubresource").Str("map").Ptr(&source).U32(3).U32(26).End();
  log->ReadResource(&destination, max);
  x.Begin("ReadResource").Ptr(&destination).U32(max).U32(20).End();

  // Null texts are written as empty ones, null resources as Copy writes
  // them: address 0, memory type 12.
  log->Clear(nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, BltLibEngineResolve);
  x.Begin("Clear").Str("").U64(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).End();
  log->MsaaUnresolve(nullptr, 1, 2, nullptr, 3, 4);
  x.Begin("Msaa Unresolve").U64(0).U32(1).U32(12).U32(2).U64(0).U32(3).U32(12).U32(4).End();
  log->UpdateSubresource(nullptr, nullptr, 5);
  x.Begin("UpdateSubresource").Str("").U64(0).U32(5).U32(12).End();

  // Texts around the size of the stack buffer records are assembled in.
  for (size_t length : {254, 255, 256, 300, 5000}) {
    const std::string text(length, 't');
    log->UpdateSubresource(text.c_str(), &source, 6);
    x.Begin("UpdateSubresource").Str(text).Ptr(&source).U32(6).U32(26).End();
  }

  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

TEST_F(BinLogTest, FirstDrawArraysRecordIsEighteenBytes) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  log->DrawArrays(1, 2, 3, 4);
  const std::vector<uint8_t> file = Close(log);
  const size_t preamble = Expected().size();
  // Marker and id, the kind's name and four field texts with their NULs, and the closing zero: 2 +
  // 11 + 11 + 13 + 14 + 16 + 1 = 68 bytes. The record adds one id byte, four 32-bit values and the
  // end marker: 1 + 16 + 1 = 18.
  const size_t definition = 2 + sizeof("DrawArrays") + sizeof("iDraw Mode") + sizeof("iFirst Index") +
                            sizeof("iVertex Count") + sizeof("iInstance Count") + 1;
  EXPECT_EQ(file.size(), preamble + definition + 18);
}

}  // namespace
}  // namespace lum_test
