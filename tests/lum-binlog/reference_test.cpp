// `lum-binlog json` against the reference JSON writer (reference_json.h),
// byte for byte: on the fuzz corpus, on synthetic logs, on logs built byte
// by byte to reach each of the tool's fast paths, and on logs of random
// kinds and records, whole, cut and with a byte changed. The tool reads
// each log from its file (mapped) and from standard input (read(2)).
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/lum-binlog/reference_json.h"
#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::AsString;
using lum_test::BinLogBytes;
using lum_test::ReferenceJson;
using lum_test::ReferenceJsonOf;
using lum_test::ToolRun;

// "" when equal, else where the first difference is, with its line in both.
std::string FirstDifference(const std::string& tool, const std::string& ref) {
  if (tool == ref) return "";
  size_t at = 0, line = 1;
  // Counts the line feeds in the common prefix, so `line` is 1-based. The loop also stops at the
  // end of the shorter text, where one output is a prefix of the other.
  for (; at < tool.size() && at < ref.size() && tool[at] == ref[at]; ++at) line += tool[at] == '\n';
  const auto lineOf = [&](const std::string& s) -> std::string {
    // The text that is a prefix of the other has no byte at `at`, so there is no line of its own
    // to show.
    if (at >= s.size()) return "(ends)";
    // The search starts at at - 1, so that a difference on a line feed belongs to the line it
    // ends. At 0 that would wrap round to npos and search the whole text, hence the first test.
    const size_t from = at == 0 || s.rfind('\n', at - 1) == std::string::npos ? 0 : s.rfind('\n', at - 1) + 1;
    const size_t end = std::min(s.find('\n', at), s.size());
    // One record can be a very long line, so at most 300 bytes before the difference are shown and
    // 600 in all. A difference 1000 bytes into its line shows from byte 700 of it, after "...".
    const size_t shownFrom = at - from > 300 ? at - 300 : from;
    return (shownFrom > from ? "..." : "") + s.substr(shownFrom, std::min<size_t>(end - shownFrom, 600));
  };
  return "first difference at byte " + std::to_string(at) + ", line " + std::to_string(line) +
         "\n  tool:      " + lineOf(tool) + "\n  reference: " + lineOf(ref);
}

// Each test builds logs and hands them to Compare, which checks everything that holds for any log,
// whole or not. A test then adds what it knows of its own logs from the returned reading. Each
// test gets a new fixture from GoogleTest, and so its own directory.
class JsonAgainstReference : public ::testing::Test {
 protected:
  // The tool's JSON of `bytes`, from the file and from standard input,
  // each equal to the reference's; returns the reference's reading.
  ReferenceJson Compare(const std::string& bytes, const std::string& what) {
    // Overwritten by each call. Both runs below read this one file, by name and as standard input.
    dir_.WriteFile("log.bin", bytes);
    const ReferenceJson ref = ReferenceJsonOf(bytes);
    // The reasons of a cut log begin with "cut", except inside the first definition, where Run
    // replaces the reason by "not a binary log: cut ...". So an empty log must exit with 0 and one
    // cut within its first definition with 1.
    const bool bad = ref.stopped && ref.why.compare(0, 3, "cut") != 0;  // a cut file is read and warned of
    const ToolRun file = lum_test::RunTool(dir_.path(), {"json", "log.bin"});
    // Compared for stopped logs too: ref.lines then holds the items before the stop, and the tool
    // must have printed exactly those.
    const std::string fromFile = FirstDifference(file.out, ref.lines);
    EXPECT_TRUE(fromFile.empty()) << what << ", from the file: " << fromFile;
    EXPECT_EQ(file.status, bad ? 1 : 0) << what << ": " << file.err;
    const ToolRun input = lum_test::RunTool(dir_.path(), {"json", "-"}, dir_.path() + "/log.bin");
    const std::string fromInput = FirstDifference(input.out, ref.lines);
    EXPECT_TRUE(fromInput.empty()) << what << ", from standard input: " << fromInput;
    EXPECT_EQ(input.status, file.status) << what << ": " << input.err;
    return ref;
  }
  lum_test::ScratchDir dir_;
};

// Values at the edges of every decimal length, of 2^32, 2^53 and 2^64.
const uint32_t kU32s[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 9999999,
                          10000000, 99999999, 100000000, 999999999, 1000000000, 4294967295u};
// Ten entries, which the cases index with % 10 or loops of ten, so a change of the count must be
// made there too. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold.
const uint64_t kU64s[] = {0,
                          1,
                          4294967295u,
                          4294967296u,
                          9007199254740992u,
                          9007199254740993u,
                          9999999999999999999u,
                          10000000000000000000u,
                          0x7f0000001000u,
                          18446744073709551615u};

// Texts that need escapes, hold bytes that are not UTF-8, or characters of
// the range that stands for such bytes.
const char* const kTexts[] = {"",
                              "color",
                              "say \"hi\" \\ back",
                              "tab\tline\nreturn\r bell\a esc\x1b[31m del\x7f unit\x1f",
                              "caf\xc3\xa9 and caf\xe9",
                              "\xf4\x8f\xbf\xbf \xf4\x90\x80\x80 \xed\xa0\x80 \xc0\xaf \xe2\x82",
                              "\xe2\x80\xa8 \xef\xbb\xbf \xf0\x9f\x98\x80",
                              "a text longer than the thirty-two bytes a padded copy moves at once, and then some more"};

// A "Bucket" record's 28 values before its arrays.
void BucketHead(BinLogBytes& b, uint8_t id, uint32_t bucket, uint32_t mode, uint32_t reason) {
  // Leaves the record open: the caller appends the surfaces, the bins with their group ends, and
  // the record's end marker. The 28 values are 5 here, 6, one of 64 bits, and 16.
  b.U8(id).U32(bucket).U32(0).U32(mode).U32(reason).U32(2);
  for (uint32_t v = 0; v < 6; ++v) b.U32(kU32s[(bucket + v) % 21]);
  b.U64(kU64s[bucket % 10]);
  for (uint32_t v = 0; v < 16; ++v) b.U32(kU32s[(bucket * 3 + v) % 21]);
}

// A whole element, its own end marker included. An end marker the caller writes after it therefore
// belongs to a group or to the record.
void Bin(BinLogBytes& b, uint8_t id, uint32_t seed) {
  b.U8(id);
  for (uint32_t v = 0; v < 9; ++v) b.U32(kU32s[(seed + v) % 21]);
  b.End();
}

// `marker` is the log's definition marker; the next two bytes are the enumeration and the end
// marker, so 0x40 makes 0x42 end each record. `build` appends to a log that already holds the
// preamble.
struct FastPathCase {
  const char* name;
  uint8_t marker;
  std::function<void(BinLogBytes&)> build;
};

const FastPathCase kFastPaths[] = {
    {"records of 32-bit numbers only", 0x40,
     [](BinLogBytes& b) {
       // One turn for each entry of kU32s. As 5 has no common factor with 21, (i * 5) % 21 reaches
       // every entry too, while (i * 7) % 21 only takes 0, 7 and 14.
       for (uint32_t i = 0; i < 21; ++i) {
         b.Begin("DrawArrays").U32(kU32s[i]).U32(kU32s[20 - i]).U32(kU32s[(i * 7) % 21]).U32(i).End();
         b.Begin("Dispatch").U32(kU32s[(i * 5) % 21]).U32(0).U32(kU32s[i]).End();
         b.Begin("Swap").U32(kU32s[i]).End();
       }
     }},
    {"64-bit values and addresses among 32-bit ones", 0x40,
     [](BinLogBytes& b) {
       const uint8_t tails = b.CustomKind(0xa0, "Tails", {"iA", "lB", "pC", "lD"});
       const uint8_t only = b.CustomKind(0xa1, "Only64", {"lOnly"});
       // Ten turns reach each entry of kU64s, forwards, backwards by 9 - i, and in another order
       // by (i * 3) % 10.
       for (uint32_t i = 0; i < 10; ++i) {
         b.Begin("DispatchIndirect").U64(kU64s[i]).U32(kU32s[i]).U32(1).U32(kU32s[20 - i]).End();
         b.Begin("DrawElements").U32(4).U32(kU32s[i + 5]).U32(5123).U64(kU64s[9 - i]).U32(1).End();
         b.Begin("BucketStart").U32(i).U64(kU64s[i]).U32(kU32s[i]).End();
         b.U8(tails).U32(kU32s[i]).U64(kU64s[i]).U64(kU64s[9 - i]).U64(kU64s[(i * 3) % 10]).End();
         b.U8(only).U64(kU64s[i]).End();
       }
     }},
    {"numbers only with keys and names longer than a slot", 0x40,
     [](BinLogBytes& b) {
       const uint8_t longKeys = b.CustomKind(
           0xa0, "A kind whose name is longer than thirty-two bytes",
           {"iThirty-one bytes of field name..", "iThirty-two bytes of a field name.", "iA", "lThirty-three bytes of field name...",
            "pA field name well past the padding of a copy, more than sixty-four bytes in all", "i\xff\xff\xff\xff\xff\xff\xff\xff\xff"});
       // None of the 0xe9 bytes starts a well-formed sequence, so each is written as a character
       // of four bytes: eight of them take 32 bytes in the key, though the name is short in the
       // file.
       const uint8_t escaped = b.CustomKind(0xa1, "K", {"i\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9", "iB"});
       const uint8_t only32 = b.CustomKind(0xa2, "Long32", {"iB", "iA field name longer than the thirty-two bytes"});
       for (uint32_t i = 0; i < 10; ++i) {
         b.U8(longKeys).U32(kU32s[i]).U32(kU32s[i + 10]).U32(i).U64(kU64s[i]).U64(kU64s[9 - i]).U32(kU32s[20 - i]).End();
         b.U8(escaped).U32(kU32s[i * 2]).U32(i).End();
         b.U8(only32).U32(kU32s[i]).U32(kU32s[i + 11]).End();
       }
     }},
    {"numbers with enumerations: named, unnamed, defined late, long names", 0x40,
     [](BinLogBytes& b) {
       // An enumeration is looked up by the field's name when a record is read. "Late" has none
       // until the definition between the two batches, and "No Such" never gets one, so its values
       // stay numbers.
       const uint8_t mixed = b.CustomKind(0xa0, "Mixed", {"eLate", "iX", "eFlush Reason", "lY", "eNo Such", "pZ"});
       const uint8_t twice = b.CustomKind(0xa1, "Twice", {"eFlush Reason", "eFlush Reason", "iA"});
       auto records = [&](uint32_t from) {
         for (uint32_t i = from; i < from + 8; ++i) {
           b.Begin("Flush").U32(i * 4).End();  // 27 names: 28 and on have none
           // The value of "Late" runs over 0 to 4. Once that enumeration of four values is
           // defined, 0 to 3 print as names and 4 still prints as a number.
           b.U8(mixed).U32(i % 5).U32(kU32s[i]).U32(i * 3).U64(kU64s[i % 10]).U32(i).U64(kU64s[(i + 3) % 10]).End();
           // i stays below 16, so both i and 26 - i have names. The second field of the same name
           // gets the key "Flush Reason#2".
           b.U8(twice).U32(i).U32(26 - i).U32(kU32s[i]).End();
         }
       };
       records(0);
       b.CustomEnum(0xb0, "Late", {"short", "a value name longer than the thirty-two bytes of a slot",
                                   "a value name longer than sixty-four bytes, which is twice the padding in all", "q\"\\\x01\xff"});
       records(8);
     }},
    {"texts and runs of numbers", 0x40,
     [](BinLogBytes& b) {
       const uint8_t runs = b.CustomKind(0xa0, "Runs", {"iA", "iB", "sT", "iC", "lD", "pE", "sU", "eBltLibEngine"});
       for (uint32_t i = 0; i < 8; ++i) {
         b.Begin("Clear").Str(kTexts[i]).U64(kU64s[i]).U32(i).U32(kU32s[i]).U32(1).U32(2).U32(3).U32(4).U32(1).U32(0);
         b.U32(i % 4).End();
         b.Begin("KHRDebug").U32(i % 7).U32(i).U32(0x9146 + i).Str(kTexts[7 - i]).End();
         b.Begin("DriverFlow").Str(kTexts[i]).End();
         b.U8(runs).U32(kU32s[i]).U32(kU32s[20 - i]).Str(kTexts[i]).U32(i).U64(kU64s[i]).U64(kU64s[9 - i]).Str("");
         b.U32(i % 4).End();
       }
     }},
    {"elements of numbers only, grouped and not", 0x40,
     [](BinLogBytes& b) {
       const uint8_t bin = b.Define("BucketBinInfo");
       const uint8_t surf = b.Define("BucketSurface");
       const uint8_t bucket = b.Define("Bucket");
       const uint8_t num = b.CustomKind(0xa0, "Num", {"iA", "lB", "pC"});
       const uint8_t numEnum = b.CustomKind(0xa1, "NumEnum", {"eFlush Reason", "iA"});
       const uint8_t numLong = b.CustomKind(0xa2, "NumLong", {"iA key that is longer than thirty-two bytes", "iB"});
       const uint8_t holder = b.CustomKind(0xa3, "Holder", {"iN", "aoNum", "aoNumEnum", "aoNumLong"});
       // Groups: two closed; an empty one between; only empty ones; none;
       // an open tail after a closed group.
       const std::vector<std::vector<int>> shapes = {{2, 1}, {2, 0, 3}, {0, 0}, {}, {1, -2}};
       // For {2, 0, 3} the bins are written as two, end, end, three, end, and then the record's
       // end: three closed groups, the second empty. For {1, -2} the last two bins follow one
       // closed group and stay in the open tail.
       for (uint32_t i = 0; i < shapes.size(); ++i) {
         BucketHead(b, bucket, i, i % 3, i);
         for (uint32_t s = 0; s < i % 3; ++s)
           b.U8(surf).Str(kTexts[s + 1]).U32(s).U64(kU64s[i + s]).U32(1).U32(4096).U32(32).End();
         for (int g : shapes[i]) {
           for (int k = 0; k < (g < 0 ? -g : g); ++k) Bin(b, bin, i + uint32_t(k));
           // A negative count leaves its group open: the next end marker is then the record's own.
           if (g >= 0) b.End();
         }
         b.End();
       }
       for (uint32_t i = 0; i < 6; ++i) {
         b.U8(holder).U32(i);
         for (uint32_t k = 0; k < i; ++k) b.U8(num).U32(kU32s[k]).U64(kU64s[k]).U64(kU64s[9 - k]).End();
         for (uint32_t k = 0; k < i % 4; ++k) b.U8(numEnum).U32(k * 9).U32(kU32s[k + i]).End();
         for (uint32_t k = 0; k < i % 3; ++k) b.U8(numLong).U32(kU32s[k]).U32(k).End();
         // Only "aoNumLong", the last array, can have groups. For i = 3 it has no elements (3 % 3
         // is 0), so this end marker, followed by the record's, closes an empty group.
         if (i % 2) b.End();  // a group of the last array
         b.End();
       }
     }},
    {"elements with texts, enumerations and arrays of their own", 0x40,
     [](BinLogBytes& b) {
       const uint8_t att = b.Define("FboAttachment");
       const uint8_t fa = b.Define("FboAttach");
       const uint8_t res = b.Define("BinConfigResource");
       const uint8_t cfg = b.Define("BinningConfig");
       const uint8_t leaf = b.CustomKind(0xa0, "Leaf", {"iV", "sW", "eFlush Reason"});
       const uint8_t mid = b.CustomKind(0xa1, "Mid", {"iA", "aoLeaf", "lB"});
       const uint8_t outer = b.CustomKind(0xa2, "Outer", {"sName", "aoMid", "iZ"});
       for (uint32_t i = 0; i < 5; ++i) {
         b.U8(fa).Str(kTexts[i]);
         for (uint32_t k = 0; k < i; ++k) b.U8(att).Str(kTexts[k + 1]).U32(k).U64(kU64s[k]).U32(k).U64(kU64s[9 - k]).End();
         b.End();
         b.U8(cfg).U64(kU64s[i]).U32(i).U32(64).U32(64).U32(4);
         for (uint32_t k = 0; k < i; ++k) b.U8(res).Str(kTexts[7 - k]).U32(k).U64(kU64s[k]).U32(k).U32(0).End();
         if (i == 3) b.End();  // a closed group
         b.End();
         b.U8(outer).Str(kTexts[i]);
         for (uint32_t m = 0; m < i; ++m) {
           b.U8(mid).U32(m);
           for (uint32_t k = 0; k < m; ++k) b.U8(leaf).U32(k).Str(kTexts[k]).U32(k * 10).End();
           // The first byte of this value comes right after the leaves, where the leaf id 0xa0
           // would be read as one more leaf. m is at most 3, and those entries begin with the
           // bytes 0, 1, 0xff and 0.
           b.U64(kU64s[m]).End();
         }
         // Follows the run of "Mid" elements, so its first byte must not be 0xa1. The entries
         // used, 0, 1, 9, 10 and 99, also keep clear of the end marker 0x42.
         b.U32(kU32s[i]).End();
       }
     }},
    {"kinds of no fields, at the top and as elements", 0x40,
     [](BinLogBytes& b) {
       const uint8_t none = b.CustomKind(0xa0, "Nothing", {});
       const uint8_t el = b.CustomKind(0xa1, "EmptyElement", {});
       const uint8_t holder = b.CustomKind(0xa2, "Holder", {"aoEmptyElement"});
       for (uint32_t i = 0; i < 4; ++i) {
         // A record of no fields is just its id and the end marker, two bytes.
         b.U8(none).End();
         b.U8(holder);
         for (uint32_t k = 0; k < i; ++k) b.U8(el).End();
         // The first end marker closes a group because an element follows it. That element then
         // stays in the open tail: for i = 2 there are three elements, in groups 0, 0 and 1, and
         // one closed group.
         if (i >= 2) b.End().U8(el).End();
         b.End();
       }
     }},
    {"repeated names on every path", 0x40,
     [](BinLogBytes& b) {
       // The keys become A, A#4, A#2, A#5 and A#3: a repeated name must pass over every "#N" that
       // is a field's own name, also of a later field, and over keys already given.
       const uint8_t nums = b.CustomKind(0xa0, "Nums", {"iA", "iA", "iA#2", "lA", "pA#3"});
       const uint8_t enums = b.CustomKind(0xa1, "Enums", {"eFlush Reason", "eFlush Reason", "iFlush Reason#2"});
       // The second "A" gets A#4, as A#2 and A#3 are names of later fields, and the fourth field
       // gets A#5.
       const uint8_t texts = b.CustomKind(0xa2, "Texts", {"sA", "sA", "iA#3", "iA", "iA#2"});
       const uint8_t rep = b.CustomKind(0xa3, "Rep", {"iA", "iA", "sA"});
       const uint8_t holder = b.CustomKind(0xa4, "RepHolder", {"aoRep", "iRep", "aoRep"});
       for (uint32_t i = 0; i < 4; ++i) {
         b.U8(nums).U32(i).U32(kU32s[i]).U32(2).U64(kU64s[i]).U64(kU64s[9 - i]).End();
         // For i = 0 and 1 the second value, 25 or 26, still has a name; 27 and 28 do not.
         b.U8(enums).U32(i).U32(i + 25).U32(i).End();
         b.U8(texts).Str(kTexts[i]).Str(kTexts[i + 1]).U32(1).U32(2).U32(3).End();
         b.U8(holder);
         for (uint32_t k = 0; k < i; ++k) b.U8(rep).U32(k).U32(k).Str(kTexts[k]).End();
         b.U32(0x100 + i);  // its first byte is no element id
         for (uint32_t k = 0; k < i; ++k) b.U8(rep).U32(k).U32(k).Str(kTexts[k]).End();
         if (i % 2) b.End();  // a group, of the key "Rep#3"
         b.End();
       }
     }},
    {"kinds and enumerations defined again", 0x40,
     [](BinLogBytes& b) {
       const uint8_t first = b.CustomKind(0xa0, "Again", {"iA", "lB"});
       // From the definition of "Holds" on, "El" is the name of an element kind, and a record of
       // any kind of that name is refused at the top level. So the second "El" is defined below
       // but has no records.
       const uint8_t el = b.CustomKind(0xa1, "El", {"iV"});
       const uint8_t holder = b.CustomKind(0xa2, "Holds", {"aoEl"});
       b.U8(first).U32(1).U64(2).End();
       b.U8(holder).U8(el).U32(1).End().End();
       const uint8_t second = b.CustomKind(0xa3, "Again", {"sB", "iA", "eFlush Reason"});
       b.CustomKind(0xa4, "El", {"sOther"});  // the holder keeps the first
       b.CustomEnum(0xa5, "Flush Reason", {"Other", "Names"});  // the first names values
       // Each id keeps reading by its own definition: 0xa0 as a number and a 64-bit value, 0xa3 as
       // a text and two 32-bit values, though both are named "Again".
       for (uint32_t i = 0; i < 4; ++i) {
         b.U8(first).U32(i).U64(kU64s[i]).End();
         b.U8(second).Str(kTexts[i]).U32(i).U32(i).End();
         b.U8(holder).U8(el).U32(i).End().End();
         b.Begin("Flush").U32(i).End();
       }
     }},
    {"markers at the top of the byte range", 253,
     [](BinLogBytes& b) {
       // 253 is the highest definition marker a log can have, which makes the end marker 0xff.
       // Numbers such as 4294967295 are then made of end marker bytes, and must be read by their
       // width alone.
       const uint8_t bin = b.Define("BucketBinInfo");
       const uint8_t surf = b.Define("BucketSurface");
       const uint8_t bucket = b.Define("Bucket");
       for (uint32_t i = 0; i < 3; ++i) {
         b.Begin("DrawElements").U32(4).U32(kU32s[i]).U32(5123).U64(kU64s[i]).U32(1).End();
         BucketHead(b, bucket, i, 1, 2);
         b.U8(surf).Str("depth").U32(0).U64(kU64s[i]).U32(1).U32(4096).U32(32).End();
         Bin(b, bin, i);
         b.End();
         Bin(b, bin, i + 1);
         // The first end marker closes the second group, because another end marker follows; the
         // second one ends the record.
         b.End().End();
       }
     }},
    {"wide records and long arrays", 0x40,
     [](BinLogBytes& b) {
       std::vector<std::string> nums, enums;
       // 300 fields share 50 names, so each name comes six times: fields 0, 50 and 250 get the
       // keys F0, F0#2 and F0#6, whether they are "i" or "l".
       for (int i = 0; i < 300; ++i) nums.push_back((i % 7 == 3 ? "l" : "i") + std::string("F") + std::to_string(i % 50));
       for (int i = 0; i < 200; ++i) enums.push_back(i % 2 ? "eFlush Reason" : "iX");
       const uint8_t wide = b.CustomKind(0xa0, "Wide", nums);
       const uint8_t wideEnum = b.CustomKind(0xa1, "WideEnum", enums);
       const uint8_t holder = b.CustomKind(0xa2, "ManyBins", {"aoBucketBinInfo"});
       const uint8_t bin = b.Define("BucketBinInfo");
       for (uint32_t r = 0; r < 3; ++r) {
         b.U8(wide);
         // The width must follow the same i % 7 == 3 test as the field names above, or the values
         // after it would be read out of step.
         for (int i = 0; i < 300; ++i) i % 7 == 3 ? b.U64(kU64s[(r + i) % 10]) : b.U32(kU32s[(r + i) % 21]);
         b.End();
         b.U8(wideEnum);
         // Only 0, 1, 9, 10 and 15 remain after % 30, for example 4294967295 % 30 = 15, so each
         // "Flush Reason" value here has a name.
         for (int i = 0; i < 200; ++i) b.U32(kU32s[(r + i) % 21] % 30);
         b.End();
         b.U8(holder);
         for (uint32_t k = 0; k < 1000; ++k) {
           Bin(b, bin, k + r);
           // Closes a group after every 97 bins, at k = 96, 193 and so on to 969: ten closed
           // groups, with the last 30 bins in the open tail.
           if (k % 97 == 96) b.End();
         }
         b.End();
       }
     }},
};

TEST_F(JsonAgainstReference, EachFastPath) {
  for (const FastPathCase& c : kFastPaths) {
    SCOPED_TRACE(c.name);
    BinLogBytes b(c.marker);
    b.Preamble();
    c.build(b);
    const ReferenceJson ref = Compare(AsString(b), c.name);
    // Compare also passes when both readers stop at the same place. Without this check a mistake
    // in a builder could hide every record after it.
    EXPECT_FALSE(ref.stopped) << "the case's log is not whole: " << ref.why << " at " << ref.stopOffset;
  }
}

TEST_F(JsonAgainstReference, TheFuzzCorpus) {
  DIR* dir = opendir(LUM_BINLOG_CORPUS);
  ASSERT_NE(dir, nullptr);
  int files = 0;
  while (dirent* e = readdir(dir)) {
    // Skips "." and "..", which are not logs, and hidden files.
    if (e->d_name[0] == '.') continue;
    // Corpus files may be cut or bad, so nothing is asked of the returned reading here.
    Compare(lum_test::ReadAll(std::string(LUM_BINLOG_CORPUS) + "/" + e->d_name), e->d_name);
    ++files;
  }
  closedir(dir);
  // Keeps the test from passing when the directory is empty or the wrong one.
  EXPECT_GE(files, 10);
}

// synth's logs: the library's own writer, a driver's mix of records; the
// largest is read through the mapped source's thread ahead (over 16 MiB).
TEST_F(JsonAgainstReference, SyntheticLogs) {
  const std::pair<const char*, const char*> runs[] = {{"1", "2M"}, {"2", "2M"}, {"3", "3M"}, {"29", "1M"}, {"5", "20M"}};
  for (const auto& [seed, size] : runs) {
    const std::string what = std::string("synth --seed ") + seed + " --size " + size;
    // An assertion that ends the test, because after a failed run synth.bin may be absent or left
    // from the turn before.
    ASSERT_EQ(lum_test::RunTool(dir_.path(), {"synth", "-o", "synth.bin", "--seed", seed, "--size", size}).status, 0);
    const ReferenceJson ref = Compare(lum_test::ReadAll(dir_.path() + "/synth.bin"), what);
    EXPECT_FALSE(ref.stopped) << what << ": " << ref.why;
    EXPECT_GT(ref.items, 1000u) << what;
  }
}

// A log of random kinds, enumerations and records, built byte by byte:
// kinds of every field type with names that repeat, need escapes or are
// long; element kinds held by others, up to three deep, in groups or not;
// enumerations defined early, late, twice or never; kinds defined again.
// Whole: a byte after an element array is never that array's element id
// or an end marker, so that no value reads as an element or a group end.
class RandomLog {
 public:
  // The marker stays within 1 to 253, the range a log may start with: seed 1 gives 1 + 37 = 38,
  // seed 7 gives 1 + 259 % 253 = 7. Every fifth seed takes the top of the range.
  explicit RandomLog(uint32_t seed) : rng_(seed), b_(seed % 5 == 0 ? 253 : uint8_t(1 + seed * 37 % 253)) {
    b_.Preamble();
    next_ = uint8_t(b_.IdOf("BltLibEngine") + 1);  // after the preamble's ids
    for (int i = 0; i < 2; ++i) Enum("Enum" + std::to_string(i));
    const char* const kindNames[] = {"Plain", "With \"quote\" and \\", "Tab\tand\x01", "Caf\xc3\xa9",
                                     "Bad\xe9\xff", "A kind name well past the thirty-two bytes"};
    // The number after the name keeps the names apart. Only the first eight can become element
    // kinds, so the last four always go to tops_ and there is a kind to pick records from.
    for (int i = 0; i < 12; ++i) Kind(kindNames[i % 6] + std::to_string(i), i < 8 && Pick(2));
    for (int r = 0; r < 400; ++r) {
      if (r == 150) Enum("Late");  // names values from here on
      if (r == 250) Enum("Enum0");  // defined again: the first still names
      // The name must be one of a top-level kind: records of a kind named like an element kind in
      // use are refused at the top.
      if (r == 300 && !tops_.empty()) Kind(kinds_[tops_[0]].name, false);  // the name again, other fields
      Record(kinds_[tops_[Pick(tops_.size())]], 0);
    }
  }
  std::string bytes() const { return AsString(b_); }

 private:
  // What Record needs to write values that fit the definition; `fields` and `elementOf` run in
  // step.
  struct K {
    uint8_t id;
    std::string name;
    std::vector<std::string> fields;
    std::vector<int> elementOf;  // by field: the element kind's index, or -1
  };
  // Gives 0 to n - 1; n must not be 0. Pick(2) serves as a coin, and Pick(4) as a condition is
  // true three times in four.
  size_t Pick(size_t n) { return rng_() % n; }
  uint8_t TakeId() {
    while (next_ == 0 || next_ == b_.DefMarker() || next_ == b_.EnumMarker() || next_ == b_.EndMarker()) ++next_;
    // The id after 255 wraps to 0, which the loop above steps over. With the marker 253, a next_
    // of 253 passes 254, 255 and 0 and gives 1.
    return next_++;
  }
  void Enum(const std::string& name) {
    std::vector<std::string> values;
    const size_t n = Pick(40);
    // Picks from kTexts[1] on, since an empty value would end the list of names within the
    // definition.
    for (size_t i = 0; i < n; ++i) values.push_back(Pick(4) ? "v" + std::to_string(i) : kTexts[1 + Pick(7)]);
    b_.CustomEnum(TakeId(), name, values);
  }
  void Kind(const std::string& name, bool element) {
    static const char* const kDisplays[] = {"A", "A#2", "B", "Key \"q\"", "K\xff", "Enum0", "Enum1", "Late",
                                            "Flush Reason", "No Such", "A field name longer than a slot of thirty-two"};
    K k{TakeId(), name, {}, {}};
    const size_t n = Pick(9);
    // -2 means the field before is not an array; it equals no index in kinds_.
    int lastArray = -2;
    for (size_t i = 0; i < n; ++i) {
      const size_t t = Pick(20);
      std::string display = kDisplays[Pick(11)];
      int of = -1;
      std::string prefix = t < 8 ? "i" : t < 10 ? "l" : t < 12 ? "p" : t < 15 ? "e" : "s";
      // 17 to 19 become arrays once there is an element kind, and stay texts otherwise or when the
      // check below drops the array.
      if (t >= 17 && !elements_.empty()) {
        of = elements_[Pick(elements_.size())];
        if (of == lastArray) of = -1;  // two runs of one kind in a row would read as one
      }
      if (of >= 0) prefix = "ao", display = kinds_[size_t(of)].name;
      lastArray = of >= 0 ? of : -2;
      k.fields.push_back(prefix + display);
      k.elementOf.push_back(of);
    }
    b_.CustomKind(k.id, k.name, k.fields);
    // An element kind holds at most what was defined before it: arrays stop
    // at three deep.
    int depth = 0;
    // A kind without arrays has depth 0, and one that holds it depth 1. Element kinds stay below
    // 3, so the deepest record has depth 3, within the reader's limit of 8.
    for (int of : k.elementOf)
      if (of >= 0) depth = std::max(depth, 1 + depths_[size_t(of)]);
    // `name` may refer into kinds_ (the kind defined again passes such a name), and this can move
    // its strings, so `name` must not be used from here on.
    kinds_.push_back(k);
    depths_.push_back(depth);
    (element && depth < 3 ? elements_ : tops_).push_back(int(kinds_.size() - 1));
  }
  void Record(const K& k, int depth) {
    b_.U8(k.id);
    std::set<uint8_t> avoid;  // after element arrays: what the next byte must not be
    int lastArray = -1;
    for (size_t i = 0; i < k.fields.size(); ++i)
      if (k.elementOf[i] >= 0) lastArray = int(i);
    for (size_t i = 0; i < k.fields.size(); ++i) {
      const char t = k.fields[i][0];
      const bool after = !avoid.empty();
      // Values are little-endian, so the low byte comes first in the file. If it would read as an
      // element id or the end marker it is cleared: with 99 to avoid, 99 becomes 0 and 355 becomes
      // 256. 0 is never an id or a marker.
      const auto safe = [&](uint64_t v) { return after && (avoid.count(uint8_t(v)) || uint8_t(v) == b_.EndMarker()) ? v & ~uint64_t(0xff) : v; };
      if (t == 'i') b_.U32(uint32_t(safe(Pick(3) ? kU32s[Pick(21)] : uint32_t(rng_()))));
      else if (t == 'e') b_.U32(uint32_t(safe(Pick(4) ? Pick(45) : kU32s[Pick(21)])));
      else if (t == 'l' || t == 'p') b_.U64(safe(Pick(3) ? kU64s[Pick(10)] : uint64_t(rng_()) << 32 | rng_()));
      else if (t == 's') {
        std::string text = kTexts[Pick(8)];
        // An empty text is just its NUL, and no id or marker is 0.
        if (after && !text.empty() && (avoid.count(uint8_t(text[0])) || uint8_t(text[0]) == b_.EndMarker())) text.clear();
        b_.Str(text);
      }
      // Any other field has at least one byte, which ends the runs before it, so the next field is
      // free again.
      if (t != 'a') {
        avoid.clear();
        continue;
      }
      const K& e = kinds_[size_t(k.elementOf[i])];
      const size_t count = avoid.count(e.id) ? 0 : Pick(5);  // else read into the run before
      // Groups only where a group end cannot be misread: the last array,
      // when it is the record's last field.
      const bool groups = depth == 0 && int(i) == lastArray && i + 1 == k.fields.size() && Pick(2);
      for (size_t el = 0; el < count; ++el) {
        // An end marker before an element closes the group so far, and an empty one when it comes
        // before the first element.
        if (groups && Pick(3) == 0) b_.End();
        Record(e, depth + 1);
      }
      // Followed by the record's own end marker, this closes the last group; without it the last
      // elements stay in the open tail.
      if (groups && Pick(2)) b_.End();
      // Elements written here shield the next byte from the earlier arrays. After an empty array
      // it still touches them, so their ids stay in the set beside this one.
      if (count) avoid.clear();
      avoid.insert(e.id);
    }
    b_.End();
  }

  std::mt19937 rng_;
  BinLogBytes b_;
  uint8_t next_;
  // kinds_ and depths_ share indexes and only grow, so the indexes in elementOf, elements_ and
  // tops_ stay valid.
  std::vector<K> kinds_;
  std::vector<int> depths_;
  std::vector<int> elements_, tops_;  // kinds' indexes
};

TEST_F(JsonAgainstReference, RandomKindsAndRecords) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string log = RandomLog(seed).bytes();
    const ReferenceJson whole = Compare(log, "random log of seed " + std::to_string(seed));
    EXPECT_FALSE(whole.stopped) << whole.why << " at " << whole.stopOffset;
    // The log has 400 records besides its definitions; fewer items would mean that some were read
    // into others.
    EXPECT_GT(whole.items, 400u);
    // Cut (also before and inside the first definition), and with one byte
    // changed: both read the same as far as they go, and exit alike.
    std::mt19937 rng(seed);
    // The first place lies near the start, in or close to the first definition; seed 1 takes 0, so
    // that the cut log is empty and the changed byte is the definition marker. The other two fall
    // anywhere.
    for (const size_t at : {size_t(seed == 1 ? 0 : seed % 40), size_t(rng() % log.size()), size_t(rng() % log.size())}) {
      Compare(log.substr(0, at), "cut at " + std::to_string(at));
      std::string changed = log;
      changed[at] = char(rng());
      Compare(changed, "byte " + std::to_string(at) + " changed");
    }
  }
}

}  // namespace
