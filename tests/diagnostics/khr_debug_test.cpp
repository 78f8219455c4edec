// GL_KHR_debug delivery: the conversions, the group filter, the callback,
// the message ring and the binary-log copy. Expected values come from the
// GL_KHR_debug numbers and the delivery rules, not from the library's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lum_bin_log.h"
#include "lum_debug.h"
#include "lum_khr_debug.h"
#include "lum_mutex.h"
#include "tests/binlog/bin_log_fixture.h"

namespace lum_test {
namespace {

// Sends messages through LumProcessKHRPrint on a hand-built context and checks where they end up.
// A message can be copied to the binary log first, then meets the filter, and what passes goes to
// the callback if one is set, otherwise into the ring. The fixture owns the settings, lock, group
// and ring storage that the context points to, so a test changes those members and then prints.
// The global debug flags and the recorder behind the callback are shared by the whole process and
// have to be restored or cleared around each use.
constexpr uint32_t kHigh = 0x9146, kMedium = 0x9147, kLow = 0x9148, kNotification = 0x826B;
constexpr uint32_t kUnlisted = 0x1234;

TEST(KhrConversions, GLToLum) {
  // Each number goes through both conversions, so a source number also shows the type fallback of
  // 1, and a type number the source fallback of 0: 0x8249 gives 5 and 1, 0x8251 gives 0 and 5.
  // GL_DONT_CARE (0x1100) alone gives -1 for both.
  const struct {
    uint32_t gl;
    int32_t source, type;
  } cases[] = {
      {0x1100, -1, -1}, {0x8246, 0, 1}, {0x8247, 1, 1}, {0x824A, 2, 1}, {0x8248, 3, 1}, {0x824B, 4, 1},
      {0x8249, 5, 1},   {0x824C, 0, 0}, {0x824D, 0, 1}, {0x824E, 0, 2}, {0x824F, 0, 3}, {0x8250, 0, 4},
      {0x8251, 0, 5},   {0x8268, 0, 6}, {0x8269, 0, 7}, {0x826A, 0, 8}, {0, 0, 1},      {0xFFFFFFFF, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GLToLumKHRDebugSource(c.gl), c.source) << std::hex << c.gl;
    EXPECT_EQ(GLToLumKHRDebugType(c.gl), c.type) << std::hex << c.gl;
  }
}

TEST(KhrConversions, LumToGL) {
  // The position is the library's value. Its order is not GL's numeric order: source 2 is 0x824A
  // while source 3 is 0x8248.
  const uint32_t sources[] = {0x8246, 0x8247, 0x824A, 0x8248, 0x824B, 0x8249};
  const uint32_t types[] = {0x824C, 0x824D, 0x824E, 0x824F, 0x8250, 0x8251, 0x8268, 0x8269, 0x826A};
  for (int32_t s = 0; s < 6; ++s) EXPECT_EQ(LumToGLKHRDebugSource(static_cast<LumKhrDebugSource>(s)), sources[s]);
  for (int32_t t = 0; t < 9; ++t) EXPECT_EQ(LumToGLKHRDebugType(static_cast<LumKhrDebugType>(t)), types[t]);
  // Values outside the range fall back to the entry for 0. 6 lies outside the sources but is a
  // valid type (0x8268), hence the exception below.
  for (int32_t outside : {-1, 6, 9, 1000, INT32_MIN}) {
    EXPECT_EQ(LumToGLKHRDebugSource(static_cast<LumKhrDebugSource>(outside)), 0x8246u) << outside;
    if (outside != 6) EXPECT_EQ(LumToGLKHRDebugType(static_cast<LumKhrDebugType>(outside)), 0x824Cu) << outside;
  }
}

TEST(KhrConversions, DebugGroupToSource) {
  // The group is matched as a whole value, not bit by bit: 8 gives 1 and 0x10 gives 4, but their
  // union 0x18 gives 0. The last two rows need all 64 bits compared, since cut to 32 bits they
  // would become 0x7FFFFFFF and 0x10 and give 4.
  const struct {
    uint64_t group;
    uint32_t source;
  } cases[] = {{1, 4},
               {2, 4},
               {0x10, 4},
               {0x100, 4},
               {0x200, 4},
               {0x400, 4},
               {0x7FFFFFFF, 4},
               {8, 1},
               {0x40, 1},
               {0x80, 1},
               {4, 0},
               {0x20, 0},
               {0x800, 0},
               {0x18, 0},
               {0, 0},
               {0x17FFFFFFFull, 0},
               {0x100000010ull, 0}};
  for (const auto& c : cases) EXPECT_EQ(LumDebugGroupToGLKHRDebugSource(c.group), c.source) << std::hex << c.group;
}

// A context with its settings, lock, ring and (optionally) one debug group.
class KhrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_.settings = &settings_;
    device_.instance = &instance_;
    context_.device = &device_;
    lock_ = LumMutex::Create(LumMutexLevelNone, 0);
    ASSERT_NE(lock_, nullptr);
    context_.debugLock = lock_;
    Ring(4, 64);
    // The flags are global to the process; TearDown puts them back so that no later test inherits
    // a change.
    savedFlags_ = g_lumDbgInfo.debugFlags;
  }
  void TearDown() override {
    g_lumDbgInfo.debugFlags = savedFlags_;
    lock_->Destroy();
  }

  // Rebuilds the ring from empty. The entries point into the strings of buffers_, so those must be
  // in place first and must not be resized or moved afterwards. The 0xEE filler makes a missing
  // terminator show up as extra text in the slot.
  void Ring(uint32_t capacity, int32_t messageBytes) {
    settings_.khrLogCapacity = capacity;
    settings_.khrMaxMessageLength = messageBytes;
    buffers_.assign(capacity, std::string(static_cast<size_t>(messageBytes), '\xEE'));
    entries_.assign(capacity, LumKhrLogEntry{});
    slots_.clear();
    for (uint32_t i = 0; i < capacity; ++i) {
      entries_[i].message = buffers_[i].data();
      slots_.push_back(&entries_[i]);
    }
    context_.debugLog = slots_.data();
    context_.debugLogWriteIndex = 0;
    context_.debugLogCount = 0;
  }
  // Hands over the address of group_, not a filled-in copy: the tests write its tables after this
  // call, and the filter is expected to see them.
  void PushGroup() { ASSERT_NE(context_.debugGroups.InsertEntryAfterNode(nullptr, &group_), nullptr); }

  LumDriverSettings settings_{};
  LumInstance instance_{};
  LumDevice device_{};
  LumContext context_{};
  LumMutex* lock_ = nullptr;
  LumKhrDebugGroup group_{};
  std::vector<std::string> buffers_;
  std::vector<LumKhrLogEntry> entries_;
  std::vector<LumKhrLogEntry*> slots_;
  uint32_t savedFlags_ = 0;
};

// There is no state to inspect; the test passes if the call returns without touching the null
// context.
TEST_F(KhrTest, NullContextDoesNothing) {
  LumProcessKHRPrint(nullptr, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 1, -1, "x");
}

// One message and the filter state it meets. The masks use one bit per severity, as the cases
// show: notification 0x1, low 0x2, medium 0x4, high 0x8. ids and idMasks run in parallel and need
// equal lengths, because only the size of ids is passed on.
struct FilterCase {
  const char* name;
  uint32_t mode;
  bool group;                          // a current debug group exists
  bool defaults;                       // khrSeverityDefaults
  uint32_t mask;                       // severityMasks[source][type]
  std::vector<uint32_t> ids, idMasks;  // idLists[source][type]
  int32_t source, type;
  uint32_t severity, id;
  bool delivered;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class KhrFilterTest : public KhrTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(KhrFilterTest, Verdict) {
  // Has to be a reference: the id lists set below point straight into the vectors of this case.
  const FilterCase& c = GetParam();
  settings_.khrFilterMode = c.mode;
  context_.khrSeverityDefaults = c.defaults ? 1 : 0;
  if (c.group) PushGroup();
  // The same tables under every source and type, so an out-of-range pair
  // cannot pass by reading a neighbouring row.
  for (auto& row : group_.severityMasks)
    for (uint32_t& mask : row) mask = c.mask;
  for (auto& row : group_.idLists)
    for (LumKhrIdList& list : row)
      list = LumKhrIdList{static_cast<uint32_t>(c.ids.size()), c.ids.data(), c.idMasks.data()};
  LumProcessKHRPrint(&context_, static_cast<LumKhrDebugSource>(c.source), static_cast<LumKhrDebugType>(c.type),
                     static_cast<LumKhrDebugSeverity>(c.severity), c.id, -1, "message");
  // No callback is set, so a delivered message shows as one ring entry and a dropped one as none.
  EXPECT_EQ(context_.debugLogCount, c.delivered ? 1u : 0u);
}

// Mode 0 delivers everything, without a group and even for a source outside the tables. Mode 1
// goes by the id list alone, so Mode1Unlisted drops despite a severity mask of 0xF. The other
// modes tried use the first matching id, then the severity mask if khrSeverityDefaults is set: in
// ListedIdDropsHigh, id 9 carries 0x2, which lacks the high bit 0x8, and the passing default is
// not consulted. A severity with no bit skips the list and passes by default, but not in mode 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, KhrFilterTest,
    ::testing::Values(
        FilterCase{"Mode0NoGroup", 0, false, false, 0, {}, {}, 0, 0, kLow, 1, true},
        FilterCase{"Mode0GroupDropsNothing", 0, true, true, 0, {1}, {0}, 0, 0, kLow, 1, true},
        FilterCase{"Mode0SourceOutsideTables", 0, true, true, 0, {}, {}, 6, -1, kLow, 1, true},
        FilterCase{"Mode1NoGroup", 1, false, true, 0xF, {1}, {0xF}, 0, 0, kHigh, 1, false},
        FilterCase{"Mode2NoGroup", 2, false, true, 0xF, {}, {}, 0, 0, kHigh, 1, false},
        FilterCase{"DefaultsHighPasses", 2, true, true, 0x8, {}, {}, 0, 0, kHigh, 9, true},
        FilterCase{"DefaultsLowDropped", 2, true, true, 0x8, {}, {}, 0, 0, kLow, 9, false},
        FilterCase{"ListedIdLetsLowPass", 2, true, true, 0x8, {9}, {0x2}, 0, 0, kLow, 9, true},
        FilterCase{"ListedIdDropsHigh", 2, true, true, 0x8, {9}, {0x2}, 0, 0, kHigh, 9, false},
        FilterCase{"OtherIdKeepsDefault", 2, true, true, 0x8, {9}, {0x2}, 0, 0, kHigh, 8, true},
        FilterCase{"FirstMatchCounts", 2, true, true, 0xF, {4, 4}, {0x0, 0xF}, 0, 0, kMedium, 4, false},
        FilterCase{"Mode1ListedWithBit", 1, true, true, 0xF, {3, 9}, {0x0, 0x1}, 2, 5, kNotification, 9, true},
        FilterCase{"Mode1ListedWithoutBit", 1, true, true, 0xF, {9}, {0x1}, 2, 5, kLow, 9, false},
        FilterCase{"Mode1Unlisted", 1, true, true, 0xF, {9}, {0xF}, 2, 5, kLow, 8, false},
        FilterCase{"Mode1EmptyList", 1, true, true, 0xF, {}, {}, 5, 8, kHigh, 1, false},
        FilterCase{"Mode2FlagClearListed", 2, true, false, 0xF, {9}, {0x4}, 0, 0, kMedium, 9, true},
        FilterCase{"Mode2FlagClearUnlisted", 2, true, false, 0xF, {9}, {0x4}, 0, 0, kMedium, 8, false},
        FilterCase{"Mode7LikeMode2", 7, true, true, 0x8, {}, {}, 1, 1, kHigh, 1, true},
        FilterCase{"UnlistedSeverityDefaultPasses", 2, true, true, 0x0, {}, {}, 0, 0, kUnlisted, 1, true},
        FilterCase{"UnlistedSeverityListedFallsBack", 2, true, true, 0x0, {1}, {0x0}, 0, 0, kUnlisted, 1, true},
        FilterCase{"UnlistedSeverityMode1", 1, true, true, 0xF, {1}, {0xF}, 0, 0, kUnlisted, 1, false},
        FilterCase{"SourceOutsideTablesRejected", 2, true, true, 0xF, {}, {}, 6, 0, kHigh, 1, false},
        FilterCase{"TypeOutsideTablesRejected", 2, true, true, 0xF, {}, {}, 0, -1, kUnlisted, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The group tables are read at [source][type]: one cell set; its transpose
// and its neighbours stay empty and drop.
TEST_F(KhrTest, FilterReadsTheCellOfItsSourceAndType) {
  settings_.khrFilterMode = 2;
  context_.khrSeverityDefaults = 1;
  PushGroup();
  // Just the high bit in one cell: source 2 with type 5 passes, while the swapped pair 5 and 2
  // reads an empty cell and drops.
  group_.severityMasks[2][5] = 0x8;
  const uint32_t ids[] = {9};
  const uint32_t idMasks[] = {0x2};
  // The severity mask of this cell stays 0, so the low message with id 9 can pass through the list
  // only.
  group_.idLists[1][7] = LumKhrIdList{1, ids, idMasks};
  const struct {
    int32_t source, type;
    uint32_t severity, id;
    bool delivered;
  } cases[] = {
      {2, 5, kHigh, 1, true},  {5, 2, kHigh, 1, false}, {2, 4, kHigh, 1, false}, {3, 5, kHigh, 1, false},
      {1, 7, kLow, 9, true},   {0, 7, kLow, 9, false}, {1, 6, kLow, 9, false},
  };
  for (const auto& c : cases) {
    // Clears the count left by a delivered case, so that each check reads 0 or 1 for its own
    // message.
    context_.debugLogCount = 0;
    LumProcessKHRPrint(&context_, static_cast<LumKhrDebugSource>(c.source), static_cast<LumKhrDebugType>(c.type),
                       static_cast<LumKhrDebugSeverity>(c.severity), c.id, -1, "m");
    EXPECT_EQ(context_.debugLogCount, c.delivered ? 1u : 0u) << c.source << " " << c.type;
  }
}

// Holds the text as a string of its own, so the record does not depend on how long the callback's
// pointer stays valid.
struct CallbackCall {
  uint32_t source, type, id, severity;
  int32_t length;
  std::string message;
  const void* userParam;
};
// Global because the callback is a plain function without a fixture; each test that uses it clears
// it first.
std::vector<CallbackCall> g_calls;
// When set, the next callback prints one further message to this context.
LumContext* g_reenter = nullptr;

void RecordingCallback(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, int32_t length,
                       const char* message, const void* userParam) {
  g_calls.push_back({source, type, id, severity, length, message, userParam});
  if (g_reenter != nullptr) {
    LumContext* context = g_reenter;
    // Must be cleared before the nested print, which lands in this same callback and would
    // otherwise nest without end.
    g_reenter = nullptr;
    // Same context, same thread: the recursive debugLock lets this through.
    LumProcessKHRPrint(context, LumDebugSourceApp, LumDebugTypeMarker, LumDebugSeverityLow, 2, -1, "inner");
  }
}

TEST_F(KhrTest, CallbackGetsGLValuesAndTheUnexpandedText) {
  g_calls.clear();
  int user = 0;
  context_.debugCallback = RecordingCallback;
  context_.debugCallbackUserParam = &user;
  LumProcessKHRPrint(&context_, LumDebugSourceVorn, LumDebugTypeError, LumDebugSeverityMedium, 7, -1, "abc");
  // The explicit length 17 is passed on as given although the text has 7 characters, whereas -1 in
  // the call above is replaced by the measured 3. The arguments 5 and "x" are not used, since a
  // callback gets the format itself.
  LumProcessKHRPrint(&context_, LumDebugSourceThirdParty, LumDebugTypePop, LumDebugSeverityHigh, 8, 17, "n=%d %s", 5,
                     "x");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].source, 0x8248u);
  EXPECT_EQ(g_calls[0].type, 0x824Cu);
  EXPECT_EQ(g_calls[0].id, 7u);
  EXPECT_EQ(g_calls[0].severity, kMedium);
  EXPECT_EQ(g_calls[0].length, 3);
  EXPECT_EQ(g_calls[0].message, "abc");
  EXPECT_EQ(g_calls[0].userParam, &user);
  EXPECT_EQ(g_calls[1].source, 0x8249u);
  EXPECT_EQ(g_calls[1].type, 0x826Au);
  EXPECT_EQ(g_calls[1].length, 17);
  EXPECT_EQ(g_calls[1].message, "n=%d %s");
  EXPECT_EQ(context_.debugLogCount, 0u);  // a callback takes the place of the ring
  // The lock has to be fully released on the callback path too.
  EXPECT_EQ(lock_->lockDepth, 0u);
}

TEST_F(KhrTest, CallbackMayIssueAFurtherMessage) {
  g_calls.clear();
  context_.debugCallback = RecordingCallback;
  g_reenter = &context_;
  LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeOther, LumDebugSeverityHigh, 1, -1, "outer");
  ASSERT_EQ(g_calls.size(), 2u);
  // The outer call is recorded before it prints again, so the inner message is second.
  EXPECT_EQ(g_calls[1].message, "inner");
  EXPECT_EQ(g_calls[1].type, 0x8268u);
  EXPECT_EQ(lock_->lockDepth, 0u);
}

TEST_F(KhrTest, RingFillsWrapsAndNeverOverwrites) {
  // Six messages for four slots: the first four are kept, and 5 and 6 are discarded because the
  // ring is full.
  for (int i = 1; i <= 6; ++i) {
    LumProcessKHRPrint(&context_, LumDebugSourceEgl, LumDebugTypePortability, LumDebugSeverityLow, 100 + i, -1, "m%d",
                       i);
  }
  EXPECT_EQ(context_.debugLogCount, 4u);
  EXPECT_EQ(context_.debugLogWriteIndex, 0u);  // wrapped from 3 after the fourth
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(entries_[i].message), "m" + std::to_string(i + 1));
    // The stored length counts the terminator: "m1" is 2 characters plus 1.
    EXPECT_EQ(entries_[i].length, 3);
    EXPECT_EQ(entries_[i].id, 101u + i);
    // Source and type are stored as the library's values, not converted as they are for a
    // callback.
    EXPECT_EQ(entries_[i].source, LumDebugSourceEgl);
    EXPECT_EQ(entries_[i].type, LumDebugTypePortability);
    EXPECT_EQ(entries_[i].severity, kLow);
  }
  // The driver hands out the two oldest; the next two fill slots 0 and 1.
  context_.debugLogCount -= 2;
  // With two places free, n7 and n8 take slots 0 and 1 and the count is 4 again. n9 then finds the
  // ring full, so the write index stays at 2 and slot 2 still holds m3.
  for (int i = 7; i <= 9; ++i) {
    LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, i, -1, "n%d", i);
  }
  EXPECT_EQ(context_.debugLogCount, 4u);
  EXPECT_EQ(context_.debugLogWriteIndex, 2u);
  EXPECT_STREQ(entries_[0].message, "n7");
  EXPECT_STREQ(entries_[1].message, "n8");
  EXPECT_STREQ(entries_[2].message, "m3");
}

TEST_F(KhrTest, RingMessagesAreCutToTheSlot) {
  // Slots of 8 bytes hold 7 characters and a terminator. The 20 letters are cut to "abcdefg" with
  // length 8, "abcde" fits with length 6, and "1234567" fills its slot exactly, also with length
  // 8.
  Ring(4, 8);
  LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 1, -1, "%s",
                     "abcdefghijklmnopqrst");
  LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 2, -1, "ab%s", "cde");
  LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 3, -1, "1234567");
  EXPECT_EQ(std::string(entries_[0].message), "abcdefg");
  EXPECT_EQ(entries_[0].length, 8);
  EXPECT_EQ(std::string(entries_[1].message), "abcde");
  EXPECT_EQ(entries_[1].length, 6);
  EXPECT_EQ(std::string(entries_[2].message), "1234567");
  EXPECT_EQ(entries_[2].length, 8);
  EXPECT_EQ(buffers_[0][7], '\0');
}

// Around the slot's size: a text that fits keeps its length plus one, one
// that does not is cut to the slot. A reader that copies `length` bytes, as
// glGetDebugMessageLogKHR hands them out, must stay inside the slot and end
// on the terminator.
TEST_F(KhrTest, RingLengthAroundTheSlotSize) {
  constexpr int32_t kSlot = 8;
  const struct {
    size_t textLength;
    int32_t length;
  } cases[] = {{kSlot - 1, kSlot}, {kSlot, kSlot}, {kSlot + 1, kSlot}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textLength);
    // A fresh single slot for each case, so entries_[0] is the message just printed and no earlier
    // text remains.
    Ring(1, kSlot);
    const std::string text(c.textLength, 'x');
    LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 1, -1, "%s",
                       text.c_str());
    ASSERT_EQ(context_.debugLogCount, 1u);
    const LumKhrLogEntry& entry = entries_[0];
    EXPECT_EQ(entry.length, c.length);
    // The bounds are asserted before the length is used, because the copy below would otherwise
    // read outside the slot.
    ASSERT_GE(entry.length, 1);
    ASSERT_LE(entry.length, kSlot);
    const std::string handedOut(entry.message, static_cast<size_t>(entry.length));
    // The terminator is compared as a character: texts of 7, 8 and 9 characters all hand out seven
    // x and one '\0'.
    EXPECT_EQ(handedOut, text.substr(0, kSlot - 1) + '\0');
  }
}

// Delivery from several threads is serialised by debugLock: every message
// gets a slot of its own.
TEST_F(KhrTest, ThreadsShareTheRing) {
  // Room for exactly 4 * 250 messages, so none is discarded and a lost one shows in the count.
  Ring(4 * 250, 16);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (uint32_t i = 0; i < 250; ++i) {
        // The id encodes the thread: 3 * 1000 + 249 is 3249, and dividing by 1000 gives 3 again.
        // An entry mixed from two threads would have a text that disagrees with its id.
        LumProcessKHRPrint(&context_, LumDebugSourceApp, LumDebugTypeOther, LumDebugSeverityLow, t * 1000 + i, -1,
                           "t%u", t);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(context_.debugLogCount, 1000u);
  // The thousandth message fills the last slot and wraps the index to 0.
  EXPECT_EQ(context_.debugLogWriteIndex, 0u);
  std::vector<bool> seen(4000, false);
  for (const LumKhrLogEntry& entry : entries_) {
    ASSERT_LT(entry.id, 4000u);
    EXPECT_FALSE(seen[entry.id]) << entry.id;
    seen[entry.id] = true;
    EXPECT_EQ(std::string(entry.message), "t" + std::to_string(entry.id / 1000));
  }
}

// With no slots there is nothing to write to and no capacity to wrap by, so both counters must
// stay at 0.
TEST_F(KhrTest, ZeroCapacityRingDiscards) {
  Ring(0, 8);
  LumProcessKHRPrint(&context_, LumDebugSourceApi, LumDebugTypeError, LumDebugSeverityHigh, 1, -1, "x");
  EXPECT_EQ(context_.debugLogCount, 0u);
  EXPECT_EQ(context_.debugLogWriteIndex, 0u);
}

// The binary log receives every message while it is on, before the filter.
class KhrBinLogTest : public BinLogTest {
 protected:
  void SetUp() override {
    // Runs first, so that the lock and filter mode set below are applied on top of the base
    // fixture's state.
    BinLogTest::SetUp();
    savedFlags_ = g_lumDbgInfo.debugFlags;
    lock_ = LumMutex::Create(LumMutexLevelNone, 0);
    ASSERT_NE(lock_, nullptr);
    context_.debugLock = lock_;
    settings_.khrFilterMode = 1;  // no group: the filter drops everything
  }
  void TearDown() override {
    g_lumDbgInfo.debugFlags = savedFlags_;
    lock_->Destroy();
  }
  uint32_t savedFlags_ = 0;
  LumMutex* lock_ = nullptr;
};

TEST_F(KhrBinLogTest, CopyNeedsBothSwitches) {
  LumBinLog* log = Open();
  ASSERT_NE(log, nullptr);
  context_.binLog = log;
  // The copy needs this global flag and the binary-log flag in the context's logFlags. The next
  // two messages each have one of them off.
  g_lumDbgInfo.debugFlags = LumDbgFlagKhrToBinLog;
  LumProcessKHRPrint(&context_, LumDebugSourceOther, LumDebugTypePortability, LumDebugSeverityNotification, 5, -1,
                     "slow %s %u", "path", 3u);
  g_lumDbgInfo.debugFlags = 0;
  LumProcessKHRPrint(&context_, LumDebugSourceOther, LumDebugTypePerformance, LumDebugSeverityHigh, 6, -1, "off");
  g_lumDbgInfo.debugFlags = LumDbgFlagKhrToBinLog;
  context_.logFlags = 0;
  LumProcessKHRPrint(&context_, LumDebugSourceOther, LumDebugTypePerformance, LumDebugSeverityHigh, 7, -1, "off");
  context_.logFlags = LumContextLogFlagBinLog;

  BinLogBytes x = Expected();
  // The record holds source, type, severity and the expanded text, but not the id 5. Comparing the
  // complete log also proves that neither "off" message left a byte.
  x.Begin("KHRDebug").U32(4).U32(3).U32(kNotification).Str("slow path 3").End();
  EXPECT_TRUE(SameBytes(Close(log), x.bytes()));
}

}  // namespace
}  // namespace lum_test
