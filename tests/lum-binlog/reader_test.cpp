// The reader against hand-made files: the format's literal example, marker
// wrap-around, element arrays and bin groups, every cut of a small log, and
// the ways a file can be wrong; and the decimal formatter of the outputs.
#include "tools/lum-binlog/reader/binlog_reader.h"
#include "tools/lum-binlog/output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "tests/lum-binlog/decoded.h"
#include "tests/support/bin_log_bytes.h"

namespace {

using lum_test::Decoded;
using lum_test::DecodeBytes;
using lum_test::BinLogBytes;
using lumlog::Diagnostic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::vector<std::string> kBucketFields = {
    "iBucketId", "iMultiview Pass", "eRender Mode", "eRender Mode Reason", "iNumber of Bin Groups",
    "iSurface Width", "iSurface Height", "iSurface Bin Width", "iSurface Bin Height",
    "iNumber of Bins X", "iNumber of Bins Y", "pFramebuffer Object", "iFBO Name",
    "iSurface Attachments Bin Load Mask", "iSurface Attachments Bin Store Mask",
    "iActiveSurfacesMask", "iAccumulated Vertices", "iAccumulated Draws", "iAccumulated Instances",
    "iAccumulated Textured Vertices", "iAccumulated Texture Sample Instructions",
    "iAccumulated Texture Samples in Loop", "iFull Punt Flags Mask", "iGeometry Shader Used",
    "iTransform Feedback Used", "iCompute Shader Used", "iTesselation Used", "iInline Blit Used",
    "aoBucketSurface", "aoBucketBinInfo"};
const std::vector<std::string> kSurfaceFields = {"sSurface Type", "iSurface Index", "pGfxMem Ptr",
                                                 "iTavPixelFormat", "iPitch", "iBPP"};
const std::vector<std::string> kBinFields = {
    "iBin groupId", "iBin X", "iBin Y", "iBin Scissor Top", "iBin Scissor Left",
    "iBin Scissor Bottom", "iBin Scissor Right", "iBin Load", "iBin Store"};

// The three bucket kinds, defined as the writer does: elements first.
struct BucketKinds {
  uint8_t bin, surface, bucket;
  explicit BucketKinds(BinLogBytes& b)
      : bin(b.Define("BucketBinInfo")), surface(b.Define("BucketSurface")), bucket(b.Define("Bucket")) {}
};

// A bucket's head: id, then values 1..28 (the address field 8 bytes).
void BucketHead(BinLogBytes& b, const BucketKinds& k, uint32_t bucketId) {
  b.U8(k.bucket).U32(bucketId);
  for (uint32_t v = 2; v <= 28; ++v) {
    if (v == 12) b.U64(0xdead0000beefull);
    else b.U32(v);
  }
}
void Surface(BinLogBytes& b, const BucketKinds& k, const char* type, uint32_t index) {
  b.U8(k.surface).Str(type).U32(index).U64(0x1000 + index).U32(7).U32(256).U32(32).End();
}
void Bin(BinLogBytes& b, const BucketKinds& k, uint32_t group, uint32_t x) {
  b.U8(k.bin).U32(group).U32(x);
  for (uint32_t v = 0; v < 7; ++v) b.U32(v);
  b.End();
}

std::string BucketHeadCanon(uint32_t bucketId) {
  std::string s = "Bucket(BucketId=" + std::to_string(bucketId);
  for (size_t i = 1; i < 28; ++i) {
    s += ", " + kBucketFields[i].substr(1) + "=";
    s += i == 11 ? "0xdead0000beef" : std::to_string(i + 1);
  }
  return s;
}
std::string SurfaceCanon(const char* type, uint32_t index) {
  return fmt::format("BucketSurface(Surface Type=\"{}\", Surface Index={}, GfxMem Ptr={:#x}, "
                     "TavPixelFormat=7, Pitch=256, BPP=32)",
                     type, index, 0x1000 + index);
}
std::string BinCanon(uint32_t group, uint32_t x) {
  return fmt::format("BucketBinInfo(Bin groupId={}, Bin X={}, Bin Y=0, Bin Scissor Top=1, "
                     "Bin Scissor Left=2, Bin Scissor Bottom=3, Bin Scissor Right=4, Bin Load=5, "
                     "Bin Store=6)",
                     group, x);
}

TEST(BinlogReader, LiteralExampleOfTheFormat) {
  // The bytes as the format's example spells them, with D = 0x40.
  std::string expect;
  expect += "\x40\x43Version";
  expect += '\0';
  expect += "iMajor Version";
  expect += '\0';
  expect += "iMinor Version";
  expect += '\0';
  expect += '\0';
  expect += std::string("\x43\x01\x00\x00\x00\x03\x00\x00\x00\x42", 10);
  BinLogBytes b(0x40);
  b.Preamble();
  const std::string start(b.bytes().begin(), b.bytes().end());
  ASSERT_EQ(start.substr(0, expect.size()), expect);
  ASSERT_EQ(start.substr(expect.size(), 18), std::string("\x41\x44" "Flush Reason\0API", 18));
  const uint8_t flush = b.Define("Flush");
  ASSERT_EQ(flush, 0x4c);
  b.U8(flush).U32(1).End();

  lumlog::Reader reader(b.bytes().data(), b.size());
  Decoded d = lum_test::DecodeReader(reader);
  EXPECT_FALSE(d.failed) << d.Errors();
  EXPECT_TRUE(d.diagnostics.empty()) << d.Errors();
  EXPECT_THAT(d.definitions,
              ElementsAre("kind 0x43 Version", "enum 0x44 Flush Reason", "enum 0x45 Render Mode",
                          "enum 0x46 Render Mode Reason", "enum 0x47 Graphics Memory Type",
                          "enum 0x48 Khr Debug Source", "enum 0x49 Khr Debug Type",
                          "enum 0x4a Bucket End Reason", "enum 0x4b BltLibEngine", "kind 0x4c Flush"));
  EXPECT_THAT(d.records, ElementsAre("Version(Major Version=1, Minor Version=3)", "Flush(Flush Reason=1)"));
  const lumlog::Schema& s = reader.schema();
  EXPECT_EQ(s.endMarker(), 0x42);
  const lumlog::KindDef* k = s.FindKind("Flush");
  ASSERT_NE(k, nullptr);
  EXPECT_STREQ(lumlog::Schema::EnumName(k->fields[0], 1), "Swap");
  EXPECT_STREQ(lumlog::Schema::EnumName(k->fields[0], 26), "DO_NOT_USE");
  EXPECT_EQ(lumlog::Schema::EnumName(k->fields[0], 27), nullptr);
  EXPECT_EQ(s.FindEnum("Graphics Memory Type")->values.size(), 38u);
}

TEST(BinlogReader, MarkersNearTheTopWrapIdsToOne) {
  for (int d : {252, 253}) {
    SCOPED_TRACE(d);
    BinLogBytes b{uint8_t(d)};
    b.Preamble();
    const uint8_t version = b.IdOf("Version");
    EXPECT_EQ(version, d == 253 ? 1 : 255);
    const uint8_t flush = b.Define("Flush");
    b.U8(flush).U32(14).End();
    Decoded r = DecodeBytes(b.bytes());
    EXPECT_FALSE(r.failed) << r.Errors();
    EXPECT_EQ(r.definitions.front(), fmt::format("kind {:#04x} Version", version));
    EXPECT_EQ(r.definitions[1], d == 253 ? "enum 0x02 Flush Reason" : "enum 0x01 Flush Reason");
    EXPECT_THAT(r.records, ElementsAre("Version(Major Version=1, Minor Version=3)", "Flush(Flush Reason=14)"));
  }
}

// Bucket records: surfaces, then bin groups each closed by an end marker,
// then the record's end marker; read from the bytes alone.
TEST(BinlogReader, BucketSurfacesAndBinGroups) {
  struct Case {
    const char* name;
    int surfaces;
    std::vector<int> groups;  // bins per closed group
    int tail;                 // bins after the last group end
  };
  const Case cases[] = {
      {"no surfaces, two groups", 0, {2, 1}, 0},
      {"three surfaces, an empty group between", 3, {2, 0, 1}, 0},
      {"only empty groups", 1, {0, 0}, 0},
      {"no groups at all", 2, {}, 0},
      {"bins never closed by a group end", 1, {}, 2},
      {"a group and an open tail", 1, {1}, 1},
  };
  const char* types[] = {"color", "depth", "stencil"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinLogBytes b(0x40);
    b.Preamble();
    BucketKinds k(b);
    const uint8_t swap = b.Define("Swap");
    BucketHead(b, k, 5);
    std::string expect = BucketHeadCanon(5) + ", BucketSurface=[";
    const bool grouped = !c.groups.empty();
    for (int i = 0; i < c.surfaces; ++i) {
      Surface(b, k, types[i % 3], uint32_t(i));
      expect += (i ? ", " : "") + SurfaceCanon(types[i % 3], uint32_t(i));
    }
    expect += "], BucketBinInfo=[";
    bool first = true;
    uint32_t x = 0;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      for (int i = 0; i < c.groups[g]; ++i, ++x) {
        Bin(b, k, uint32_t(g), x);
        expect += (first ? "" : ", ") + BinCanon(uint32_t(g), x) + "@" + std::to_string(g);
        first = false;
      }
      b.End();
    }
    for (int i = 0; i < c.tail; ++i, ++x) {
      Bin(b, k, 99, x);
      expect += (first ? "" : ", ") + BinCanon(99, x) + (grouped ? "@" + std::to_string(c.groups.size()) : "");
      first = false;
    }
    expect += "]";
    if (grouped) expect += "/" + std::to_string(c.groups.size());
    expect += ")";
    b.End();
    b.U8(swap).U32(1).End();  // the next record follows directly

    Decoded r = DecodeBytes(b.bytes());
    EXPECT_FALSE(r.failed) << r.Errors();
    ASSERT_EQ(r.records.size(), 3u) << r.Errors();
    EXPECT_EQ(r.records[1], expect);
    EXPECT_EQ(r.records[2], "Swap(Frame Number=1)");
  }
}

TEST(BinlogReader, ElementArraysAsTheLastField) {
  BinLogBytes b(0x10);
  b.Preamble();
  const uint8_t att = b.Define("FboAttachment");
  const uint8_t fa = b.Define("FboAttach");
  b.U8(fa).Str("glFramebufferTexture2D");
  b.U8(att).Str("color").U32(0).U64(0xabc).U32(3).U64(0x5000).End();
  b.U8(att).Str("").U32(1).U64(0).U32(0).U64(0).End();
  b.End();
  b.U8(fa).Str("none").End();  // no elements
  Decoded r = DecodeBytes(b.bytes());
  EXPECT_FALSE(r.failed) << r.Errors();
  EXPECT_THAT(r.records,
              ElementsAre(::testing::_,
                          "FboAttach(API Call=\"glFramebufferTexture2D\", FboAttachment=["
                          "FboAttachment(Attachment Type=\"color\", Attachment Index=0, FBO=0xabc, "
                          "FBO Name=3, Resource=0x5000), "
                          "FboAttachment(Attachment Type=\"\", Attachment Index=1, FBO=0x0, FBO Name=0, "
                          "Resource=0x0)])",
                          "FboAttach(API Call=\"none\", FboAttachment=[])"));
}

TEST(BinlogReader, EnumerationValueWithoutNameIsKeptWithWarning) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flush = b.Define("Flush");
  const uint8_t other = b.CustomKind(0xa0, "Other", {"iA", "eNo Such Enum"});
  const size_t at = b.size();
  b.U8(flush).U32(27).End();
  const size_t at2 = b.size();
  b.U8(other).U32(1).U32(2).End();
  Decoded r = DecodeBytes(b.bytes());
  EXPECT_FALSE(r.failed);
  EXPECT_THAT(r.records, ElementsAre(::testing::_, "Flush(Flush Reason=27)", "Other(A=1, No Such Enum=2)"));
  ASSERT_EQ(r.diagnostics.size(), 2u);
  EXPECT_EQ(r.diagnostics[0].level, Diagnostic::kWarning);
  EXPECT_EQ(r.diagnostics[0].offset, at + 1);
  EXPECT_THAT(r.diagnostics[0].message, HasSubstr("no name in the enumeration \"Flush Reason\""));
  EXPECT_EQ(r.diagnostics[1].offset, at2 + 5);
  EXPECT_THAT(r.diagnostics[1].message, HasSubstr("no enumeration \"No Such Enum\""));
}

// Files that are wrong: decoding stops at the first bad item, with its exact
// offset and a reason; everything before it is still decoded.
TEST(BinlogReader, BadFilesStopAtTheFirstError) {
  struct Case {
    const char* name;
    std::function<void(BinLogBytes&, size_t* bad)> build;
    const char* reason;
    size_t recordsBefore;  // records of the case before the error
  };
  const Case cases[] = {
      {"wrong end marker",
       [](BinLogBytes& b, size_t* bad) {
         uint8_t s = b.Define("Swap");
         b.U8(s).U32(1).End();
         b.U8(s).U32(2);
         *bad = b.size();
         b.U8(0x00);
       },
       "expected the end marker 0x42 of the \"Swap\" record", 1},
      {"end marker inside a text-bearing record",
       [](BinLogBytes& b, size_t* bad) {
         uint8_t s = b.Define("DriverFlow");
         b.U8(s).Str("hello");
         *bad = b.size();
         b.U8(0x41);
       },
       "found 0x41", 0},
      {"element id where a record was expected",
       [](BinLogBytes& b, size_t* bad) {
         uint8_t bin = b.Define("BucketBinInfo");
         b.Define("Bucket");
         *bad = b.size();
         b.U8(bin);
         for (int i = 0; i < 9; ++i) b.U32(0);
         b.End();
       },
       "an element of kind \"BucketBinInfo\" where a record was expected", 0},
      {"unknown id",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size();
         b.U8(0x99).U32(0).End();
       },
       "unknown id 0x99", 0},
      {"enumeration id as a record",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size();
         b.U8(0x44).End();
       },
       "id 0x44 of the enumeration \"Flush Reason\"", 0},
      {"end marker where an item was expected",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size();
         b.End();
       },
       "an end marker (0x42) where an item was expected", 0},
      {"kind id taken",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size() + 1;
         b.U8(0x40).U8(0x43).Str("Again").U8(0);
       },
       "is taken by the kind \"Version\"", 0},
      {"kind id equal to the end marker",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size() + 1;
         b.U8(0x40).U8(0x42).Str("Marker").U8(0);
       },
       "which is 0 or a marker", 0},
      {"unknown type letter",
       [](BinLogBytes& b, size_t* bad) {
         b.U8(0x40).U8(0x60).Str("Odd").Str("iGood");
         *bad = b.size();
         b.Str("xBad").U8(0);
       },
       "field \"xBad\" of the kind \"Odd\" has no known type prefix", 0},
      {"an array prefix without its o",
       [](BinLogBytes& b, size_t* bad) {
         b.U8(0x40).U8(0x60).Str("Odd");
         *bad = b.size();
         b.Str("aBucket").U8(0);
       },
       "has no known type prefix", 0},
      {"a definition without end",
       [](BinLogBytes& b, size_t* bad) {
         *bad = b.size();
         b.U8(0x41).U8(0x60).Str("Huge");
         for (int i = 0; i < 70000; ++i) b.U8('v').U8(0);
         b.U8(0);
       },
       "a definition longer than 64 KiB", 0},
      {"arrays nested too deep",
       [](BinLogBytes& b, size_t* bad) {
         // A kind whose elements hold elements of the same kind.
         uint8_t n = b.CustomKind(0xa0, "Nest", {"iDepth", "aoNest"});
         b.CustomKind(0xa1, "Holder", {"aoNest"});
         b.U8(uint8_t(n + 1));
         for (int i = 0; i < 8; ++i) b.U8(n).U32(uint32_t(i));
         *bad = b.size();
         b.U8(n).U32(8);
         for (int i = 0; i < 10; ++i) b.End();
       },
       "nested more than 8 deep", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinLogBytes b(0x40);
    b.Preamble();
    size_t bad = 0;
    c.build(b, &bad);
    b.U8(0x43).U32(9).U32(9).End();  // never reached
    Decoded r = DecodeBytes(b.bytes());
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.problemOffset, bad);
    ASSERT_FALSE(r.diagnostics.empty());
    EXPECT_EQ(r.diagnostics.back().level, Diagnostic::kError);
    EXPECT_EQ(r.diagnostics.back().offset, bad);
    EXPECT_THAT(r.diagnostics.back().message, HasSubstr(c.reason));
    EXPECT_EQ(r.records.size(), 1 + c.recordsBefore);  // the Version record first
  }
}

// A read that fails (here: a directory) is an error, not a cut file.
TEST(BinlogReader, ReadErrorsAreErrors) {
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  lumlog::Reader reader(fd);
  Decoded r = lum_test::DecodeReader(reader);
  close(fd);
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.truncated);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_THAT(r.diagnostics[0].message, HasSubstr("cannot be read"));
}

TEST(BinlogReader, NotALogAtAll) {
  for (uint8_t first : {uint8_t(0), uint8_t(254), uint8_t(255)}) {
    Decoded r = DecodeBytes(std::string(1, char(first)) + "abc");
    EXPECT_TRUE(r.failed);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].offset, 0u);
    EXPECT_THAT(r.diagnostics[0].message, HasSubstr("not a binary log"));
  }
  Decoded empty = DecodeBytes("");
  EXPECT_TRUE(empty.truncated);
  ASSERT_EQ(empty.diagnostics.size(), 1u);
  EXPECT_THAT(empty.diagnostics[0].message, HasSubstr("empty"));
}

// A small log with every item shape, cut at every offset: each cut gives
// the whole records before it and one warning naming where the cut is.
TEST(BinlogReader, CutAtEveryOffset) {
  BinLogBytes b(0x40);
  std::vector<size_t> ends;  // offset after every item
  b.Preamble();
  BucketKinds k(b);
  const uint8_t khr = b.Define("KHRDebug");
  const uint8_t disp = b.Define("DispatchIndirect");
  ends.push_back(b.size());
  b.U8(khr).U32(2).U32(0).U32(0x9146).Str("bad thing").End();
  ends.push_back(b.size());
  b.U8(disp).U64(0x123456789ull).U32(1).U32(2).U32(3).End();
  ends.push_back(b.size());
  std::set<size_t> groupEnds;  // cuts right after a group's end marker
  BucketHead(b, k, 1);
  Surface(b, k, "color", 0);
  Surface(b, k, "stencil", 1);
  Bin(b, k, 0, 0);
  Bin(b, k, 0, 1);
  b.End();
  groupEnds.insert(b.size());
  Bin(b, k, 1, 2);
  b.End();
  groupEnds.insert(b.size());
  b.End();
  ends.push_back(b.size());
  const std::string all(b.bytes().begin(), b.bytes().end());
  const Decoded whole = DecodeBytes(all);
  ASSERT_FALSE(whole.failed) << whole.Errors();
  ASSERT_EQ(whole.records.size(), 4u);

  for (size_t cut = 1; cut < all.size(); ++cut) {
    SCOPED_TRACE(cut);
    Decoded r = DecodeBytes(all.substr(0, cut));
    size_t whole_before = 0;
    while (whole_before < whole.recordEnds.size() && whole.recordEnds[whole_before] <= cut) ++whole_before;
    if (groupEnds.count(cut)) {
      // The bytes cannot tell a cut after a group's end marker from a record
      // end: the bucket reads as complete with the groups so far.
      EXPECT_FALSE(r.failed) << r.Errors();
      ASSERT_EQ(r.records.size(), whole_before + 1);
      EXPECT_THAT(r.records.back(), HasSubstr("Bucket("));
      continue;
    }
    ASSERT_GE(r.records.size(), whole_before);
    EXPECT_EQ(r.records.size(), whole_before) << r.Errors();
    for (size_t i = 0; i < whole_before; ++i) EXPECT_EQ(r.records[i], whole.records[i]);
    const bool onBoundary = std::binary_search(ends.begin(), ends.end(), cut) ||
                            cut == whole.recordEnds[0];
    const bool inPreamble = cut < ends.front();
    if (onBoundary) {
      EXPECT_FALSE(r.failed) << r.Errors();
      EXPECT_TRUE(r.diagnostics.empty()) << r.Errors();
    } else if (!inPreamble) {
      EXPECT_TRUE(r.truncated);
      ASSERT_EQ(r.diagnostics.size(), 1u) << r.Errors();
      EXPECT_EQ(r.diagnostics[0].level, Diagnostic::kWarning);
      EXPECT_THAT(r.diagnostics[0].message, HasSubstr("cut short"));
      size_t start = *std::prev(std::upper_bound(ends.begin(), ends.end(), cut));
      EXPECT_EQ(r.problemOffset, start);
    } else if (cut < whole.recordEnds[0] - 10) {
      // Inside the first definition: nothing says that this is a log.
      EXPECT_TRUE(r.failed);
      EXPECT_FALSE(r.truncated);
      ASSERT_EQ(r.diagnostics.size(), 1u) << r.Errors();
      EXPECT_THAT(r.diagnostics[0].message, HasSubstr("not a binary log"));
    } else {
      // Inside the later definitions: a clean cut warning or a whole definition.
      EXPECT_TRUE(!r.failed || (r.truncated && r.diagnostics.size() == 1)) << r.Errors();
    }
    // A cut inside an item fails the file as well as cutting it short.
    if (r.truncated) EXPECT_TRUE(r.failed);
  }
}

// What a reader that skips values must still tell: every item, its offset
// and size, each array's count and groups, every diagnostic; and the values
// of the kinds it reads.
std::string Shape(lumlog::Reader& reader, const std::set<std::string>& read) {
  std::string s;
  lumlog::Item item;
  while (reader.Next(&item)) {
    s += fmt::format("{}@{}+{}", int(item.type), item.offset, item.size);
    if (item.type == lumlog::Item::kDiagnostic) s += " " + item.diagnostic->message;
    if (item.type == lumlog::Item::kRecord) {
      const lumlog::Record& rec = *item.record;
      s += " " + rec.kind->name;
      for (const lumlog::Array& a : rec.arrays) s += fmt::format(" [{}/{}]", a.count, a.groups);
      for (size_t i = 0; read.count(rec.kind->name) && i < rec.kind->fields.size(); ++i) {
        const lumlog::FieldType t = rec.kind->fields[i].type;
        if (t == lumlog::FieldType::kText) s += fmt::format(" \"{}\"", rec.values[i].text);
        else if (t != lumlog::FieldType::kArray) s += fmt::format(" {}", rec.values[i].num);
      }
    }
    s += "\n";
  }
  return s + fmt::format("failed {} truncated {} at {}", reader.failed(), reader.truncated(), reader.problemOffset());
}

TEST(BinlogReader, SkippedValuesDecodeTheSameItemsAtEveryCut) {
  BinLogBytes b(0x40);
  b.Preamble();
  BucketKinds k(b);
  const uint8_t draw = b.Define("DrawElements");
  const uint8_t swap = b.Define("Swap");
  size_t firstBin = 0;
  for (uint32_t frame = 0; frame < 2; ++frame) {
    b.U8(draw).U32(4).U32(36).U32(0x1403).U64(0x7f00).U32(1).End();
    BucketHead(b, k, frame);
    Surface(b, k, "color", 0);
    if (!firstBin) firstBin = b.size();
    Bin(b, k, 0, 0);
    Bin(b, k, 0, 1);
    b.End();
    Bin(b, k, 1, 2);
    b.End();
    Bin(b, k, 9, 3);  // after the last group
    b.End();
    b.U8(swap).U32(frame).End();
  }
  const std::string all(b.bytes().begin(), b.bytes().end());
  const std::set<std::string> read = {"Bucket", "Swap"};
  for (size_t cut = 1; cut <= all.size(); ++cut) {
    SCOPED_TRACE(cut);
    lumlog::Reader full(all.data(), cut);
    lumlog::Reader some(all.data(), cut);
    some.ReadValuesOf([&](const lumlog::KindDef& kind) { return read.count(kind.name) > 0; });
    EXPECT_EQ(Shape(some, read), Shape(full, read));
  }
  // A bin whose end marker is wrong is the same error either way.
  std::string bad = all;
  bad[firstBin + 37] = char(0x77);  // after the id and nine values
  lumlog::Reader full(bad.data(), bad.size()), none(bad.data(), bad.size());
  none.ReadValuesOf([](const lumlog::KindDef&) { return false; });
  const std::string shape = Shape(none, {});
  EXPECT_EQ(shape, Shape(full, {}));
  EXPECT_THAT(shape, HasSubstr("expected the end marker"));
}

// Records that are only counted: the counts and the records handed out add
// up to what a reader handing out everything sees, kind by kind, at every
// cut; everything else comes the same, in the same order. A Flush whose
// reason has no name is handed out with its warning, and so is a record
// whose enumeration is defined only after it.
TEST(BinlogReader, CountedRecordsAddUpAtEveryCut) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t late = b.CustomKind(0xf0, "Late", {"iA", "eLate Reason"});
  b.U8(late).U32(7).U32(1).End();  // no enumeration yet: a warning
  b.CustomEnum(0xf1, "Late Reason", {"a", "b"});
  b.U8(late).U32(7).U32(1).End();  // named now
  const uint8_t flush = b.Define("Flush");
  const uint8_t draw = b.Define("DrawArrays");
  const uint8_t swap = b.Define("Swap");
  const uint8_t flow = b.Define("DriverFlow");
  for (uint32_t frame = 0; frame < 3; ++frame) {
    for (uint32_t i = 0; i < 4; ++i) b.U8(draw).U32(4).U32(i).U32(3).U32(1).End();
    b.U8(flush).U32(frame == 1 ? 999 : 1).End();  // 999: no name
    b.U8(flow).Str("step").End();
    b.U8(swap).U32(frame).End();
  }
  const std::string all(b.bytes().begin(), b.bytes().end());
  auto counted = [](const lumlog::KindDef& k) { return k.name != "Swap"; };
  size_t countedAny = 0;
  for (size_t cut = 1; cut <= all.size(); ++cut) {
    SCOPED_TRACE(cut);
    lumlog::Reader full(all.data(), cut), some(all.data(), cut);
    some.CountOnly(counted);
    // Everything but the records of counted kinds, in order; and the
    // records of each kind.
    auto read = [&](lumlog::Reader& r, std::map<std::string, uint64_t>& records) {
      std::string s;
      lumlog::Item item;
      while (r.Next(&item)) {
        if (item.type == lumlog::Item::kRecord) {
          const lumlog::KindDef& k = *item.record->kind;
          ++records[k.name];
          // Counted or not, depending on where it lies: records of numbers
          // only, and records with texts but no arrays or enumerations.
          if (counted(k) && (k.fixedSize || (!k.hasArrays && !k.hasEnums))) continue;
          s += fmt::format("{} {}", k.name, item.offset);
          for (size_t i = 0; i < k.fields.size(); ++i)
            s += k.fields[i].type == lumlog::FieldType::kText ? fmt::format(" \"{}\"", item.record->values[i].text)
                                                              : fmt::format(" {}", item.record->values[i].num);
        } else {
          s += fmt::format("{} {}", int(item.type), item.offset);
          if (item.diagnostic) s += " " + item.diagnostic->message;
        }
        s += "\n";
      }
      return s + fmt::format("failed {} truncated {} at {}, {} bytes", r.failed(), r.truncated(), r.problemOffset(),
                             r.position());
    };
    std::map<std::string, uint64_t> fullRecords, someRecords;
    const std::string fullItems = read(full, fullRecords);
    const std::string someItems = read(some, someRecords);
    for (const lumlog::Schema::Entry& e : some.schema().order())
      if (e.kind && some.counted(e.kind->id)) {
        someRecords[e.kind->name] += some.counted(e.kind->id);
        countedAny += some.counted(e.kind->id);
      }
    EXPECT_EQ(someRecords, fullRecords);
    EXPECT_EQ(someItems, fullItems);
    if (cut == all.size()) {
      EXPECT_THAT(someItems, HasSubstr("the value 999 of \"eFlush Reason\""));
      EXPECT_THAT(someItems, HasSubstr("the value 1 of \"eLate Reason\" in \"Late\": no enumeration"));
      EXPECT_EQ(some.counted(late), 1u);
      EXPECT_EQ(some.counted(flow), 3u);  // texts: stepped over as well
      EXPECT_EQ(some.countedBytes(flow), 3u * (1 + 5 + 1));
    }
  }
  EXPECT_GT(countedAny, 0u);
}

// An unnamed file holding `b`, read from its start; -1 when it cannot be made.
int FileWith(const BinLogBytes& b) {
  char path[] = "/tmp/lum-binlog-reader-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  unlink(path);
  if (write(fd, b.bytes().data(), b.size()) != ssize_t(b.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The file reader's window: items across window edges, an item larger than
// the window, and one larger than the limit.
TEST(BinlogReader, StreamsFromFilesOfAnySize) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flow = b.Define("DriverFlow");
  const uint8_t disp = b.Define("DispatchIndirect");
  for (uint32_t i = 0; i < 150000; ++i) {
    b.U8(disp).U64(i).U32(i).U32(1).U32(2).End();
    if (i % 5000 == 0) b.U8(flow).Str(std::string(i % 7 + 1, 'x')).End();
  }
  b.U8(flow).Str(std::string(3u << 20, 'y')).End();
  b.U8(disp).U64(7).U32(7).U32(7).U32(7).End();
  int fd = FileWith(b);
  ASSERT_GE(fd, 0);
  lumlog::Reader fromFile(fd);
  Decoded viaFile = lum_test::DecodeReader(fromFile);
  Decoded viaMemory = DecodeBytes(b.bytes());
  EXPECT_FALSE(viaFile.failed) << viaFile.Errors();
  EXPECT_EQ(viaFile.records.size(), viaMemory.records.size());
  EXPECT_TRUE(viaFile.records == viaMemory.records);
  close(fd);

  BinLogBytes big(0x40);
  big.Preamble();
  const uint8_t f2 = big.Define("DriverFlow");
  const size_t at = big.size();
  big.U8(f2).Str(std::string(17u << 20, 'z')).End();
  fd = FileWith(big);
  ASSERT_GE(fd, 0);
  lumlog::Reader tooBig(fd);
  Decoded r = lum_test::DecodeReader(tooBig);
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.problemOffset, at);
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_THAT(r.diagnostics.back().message, HasSubstr("larger than 16 MiB"));
  close(fd);
}

// A file of many read-ahead steps, its pages mapped in ahead of the reader
// and given back behind it by the source's thread: every item as from
// memory, to the cut at the end; a reader may also stop half-way.
TEST(BinlogReader, MappedAheadAsFromMemory) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t draw = b.CustomKind(0xa0, "Draw", {"iA", "iB", "lC", "iD"});
  const uint8_t flow = b.Define("DriverFlow");
  for (uint32_t i = 0; b.size() < 5 * lumlog::MappedFile::kAhead; ++i) {
    b.U8(draw).U32(i).U32(i >> 3).U64(uint64_t(i) << 33).U32(7).End();
    if (i % 9973 == 0) b.U8(flow).Str(std::string(i % 13, 'f')).End();
  }
  b.U8(draw).U32(1);  // cut
  const int fd = FileWith(b);
  ASSERT_GE(fd, 0);
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  for (const bool stopEarly : {false, true}) {
    SCOPED_TRACE(stopEarly ? "stopped early" : "to the end");
    std::unique_ptr<lumlog::MappedFile> mapped = lumlog::MappedFile::Map(fd);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->mapsAhead(), CPU_COUNT(&cpus) > 1);
    lumlog::Reader fromFile(mapped.get());
    lumlog::Reader fromMemory(b.bytes().data(), b.size());
    lumlog::Item f, m;
    uint64_t items = 0, differ = 0;
    for (;; ++items) {
      const bool more = fromMemory.Next(&m);
      ASSERT_EQ(fromFile.Next(&f), more) << "item " << items;
      if (!more || (stopEarly && items == 300000)) break;
      bool same = f.type == m.type && f.offset == m.offset && f.size == m.size;
      if (same && m.type == lumlog::Item::kRecord) {
        same = f.record->values.size() == m.record->values.size();
        for (size_t i = 0; same && i < m.record->values.size(); ++i)
          same = f.record->values[i].num == m.record->values[i].num &&
                 f.record->values[i].text == m.record->values[i].text;
      }
      if (same && m.type == lumlog::Item::kDiagnostic) same = f.diagnostic->message == m.diagnostic->message;
      differ += !same;
    }
    EXPECT_EQ(differ, 0u);
    if (!stopEarly) {
      EXPECT_TRUE(fromFile.truncated());
      EXPECT_EQ(fromFile.problemOffset(), fromMemory.problemOffset());
      EXPECT_EQ(fromFile.problemOffset(), b.size() - 5);
    }
  }
  close(fd);
}

// Hands out the bytes in pieces of the sizes given, in turn: every way a
// read can end inside an item.
class PieceSource : public lumlog::ByteSource {
 public:
  PieceSource(const std::vector<uint8_t>& bytes, std::vector<size_t> pieces)
      : bytes_(bytes), pieces_(std::move(pieces)) {}
  ssize_t Read(uint8_t* buf, size_t n) override {
    const size_t want = std::min({n, pieces_[next_++ % pieces_.size()], bytes_.size() - at_});
    memcpy(buf, bytes_.data() + at_, want);
    at_ += want;
    return ssize_t(want);
  }

 private:
  const std::vector<uint8_t>& bytes_;
  std::vector<size_t> pieces_;
  size_t at_ = 0, next_ = 0;
};

// Buckets whose bin groups end at every possible place of a read, through
// the streaming window, decode as from memory.
TEST(BinlogReader, BucketsStreamedInSmallAndOddPieces) {
  BinLogBytes b(0x40);
  b.Preamble();
  BucketKinds k(b);
  const uint8_t swap = b.Define("Swap");
  for (uint32_t n = 0; n < 40; ++n) {
    BucketHead(b, k, n);
    for (uint32_t s = 0; s < n % 3; ++s) Surface(b, k, "color", s);
    for (uint32_t g = 0; g < n % 5; ++g) {
      for (uint32_t i = 0; i < (n + g) % 4; ++i) Bin(b, k, g, i);
      b.End();
    }
    b.End();
    b.U8(swap).U32(n).End();
  }
  const Decoded whole = DecodeBytes(b.bytes());
  ASSERT_FALSE(whole.failed) << whole.Errors();
  ASSERT_EQ(whole.records.size(), 81u);
  const std::vector<std::vector<size_t>> pieces = {{1}, {2}, {3}, {7}, {13}, {1, 2, 3, 5, 8, 13, 21}, {4095, 1}};
  for (const auto& p : pieces) {
    SCOPED_TRACE(::testing::PrintToString(p));
    PieceSource source(b.bytes(), p);
    lumlog::Reader reader(&source);
    const Decoded streamed = lum_test::DecodeReader(reader);
    EXPECT_FALSE(streamed.failed) << streamed.Errors();
    EXPECT_TRUE(streamed.records == whole.records);
  }

  // The same through a pipe, written in odd-sized pieces while it is read.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    const std::vector<uint8_t>& bytes = b.bytes();
    for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
      const size_t n = std::min(bytes.size() - at, size_t(1 + (i * 7) % 23));
      if (write(fds[1], bytes.data() + at, n) != ssize_t(n)) break;
      at += n;
      if (i % 16 == 0) std::this_thread::yield();
    }
    close(fds[1]);
  });
  lumlog::Reader reader(fds[0]);
  const Decoded piped = lum_test::DecodeReader(reader);
  writer.join();
  close(fds[0]);
  EXPECT_FALSE(piped.failed) << piped.Errors();
  EXPECT_TRUE(piped.records == whole.records);
}

// Records of nested arrays whose shape changes from record to record: the
// memory the reader keeps follows the largest item, not the file.
TEST(BinlogReader, MemoryFollowsTheLargestItemNotTheFile) {
  constexpr uint32_t kSlots = 300;
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t leaf = b.CustomKind(0xa0, "Leaf", {});
  const uint8_t mid = b.CustomKind(0xa1, "Mid", {"aoLeaf", "iX"});
  const uint8_t top = b.CustomKind(0xa2, "Top", {"iY", "aoMid"});
  size_t largest = 0;
  for (uint32_t r = 0; r < kSlots; ++r) {
    // Mid number r of kSlots holds kSlots leaves, the others none.
    const size_t start = b.size();
    b.U8(top).U32(r);
    for (uint32_t m = 0; m < kSlots; ++m) {
      b.U8(mid);
      for (uint32_t l = 0; m == r && l < kSlots; ++l) b.U8(leaf).End();
      b.U32(1).End();
    }
    b.End();
    largest = std::max(largest, b.size() - start);
  }
  const size_t before = mallinfo2().uordblks;
  lumlog::Reader reader(b.bytes().data(), b.size());
  lumlog::Item item;
  uint64_t elements = 0;
  while (reader.Next(&item))
    if (item.type == lumlog::Item::kRecord && item.record->kind->id == top)
      for (const lumlog::Record& m : {item.record->array(1)[item.record->values[0].num]}) elements += m.array(0).count;
  const size_t kept = mallinfo2().uordblks - before;  // with the reader still alive
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(elements, uint64_t(kSlots) * kSlots);
  // About 100 bytes per byte of the largest item at most (it is 2,400
  // bytes); keeping every shape seen would take several megabytes.
  EXPECT_LT(kept, 100 * largest + (64u << 10)) << "largest item " << largest;
}

// A record of many enumeration fields without an enumeration: a warning
// per field, each at the field's own offset up to the first text, and at
// the record after it.
TEST(BinlogReader, WarningsOfAWideRecordAtTheirOffsets) {
  constexpr uint32_t kFields = 5000;
  std::vector<std::string> fields;
  for (uint32_t i = 0; i < kFields; ++i) fields.push_back(i == kFields - 2 ? "sNote" : "eNo Enum");
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t wide = b.CustomKind(0xa0, "Wide", fields);
  const uint64_t at = b.size();
  b.U8(wide);
  for (uint32_t i = 0; i < kFields; ++i) {
    if (i == kFields - 2) b.Str("x");
    else b.U32(i);
  }
  b.End();
  const Decoded r = DecodeBytes(b.bytes());
  EXPECT_FALSE(r.failed);
  ASSERT_EQ(r.diagnostics.size(), kFields - 1);
  for (uint32_t i = 0; i < kFields - 2; ++i) ASSERT_EQ(r.diagnostics[i].offset, at + 1 + 4 * i) << i;
  EXPECT_EQ(r.diagnostics.back().offset, at);
  EXPECT_THAT(r.diagnostics[7].message, HasSubstr("the value 7 of \"eNo Enum\" in \"Wide\""));
}

}  // namespace

// The decimal formatter of every output: each digit count's edges, the
// edges of 32 and 64 bits, and a spread of values of every size, against
// printf.
TEST(BinlogOutput, DecimalsAsPrintfWritesThem) {
  std::vector<uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1};
  uint64_t ten = 1;
  for (int k = 0; k < 20; ++k, ten *= 10)
    for (int d = -2; d <= 2; ++d) values.push_back(ten + uint64_t(d));
  for (int k = 1; k < 64; ++k)
    for (int d = -2; d <= 2; ++d) values.push_back((uint64_t(1) << k) + uint64_t(d));
  uint64_t x = 88172645463325252ull;  // xorshift: values of every bit length
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    values.push_back(x >> (i % 64));
  }
  size_t wrong = 0;
  for (uint64_t v : values) {
    char expected[24], got[24];
    snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(v));
    *lumlog::Output::WriteDecimal(got, v) = '\0';
    if (strcmp(expected, got) != 0 && wrong++ < 5) ADD_FAILURE() << expected << " written as " << got;
  }
  EXPECT_EQ(wrong, 0u);
}
