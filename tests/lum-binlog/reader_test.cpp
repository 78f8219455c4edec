// The reader against hand-made files: the format's literal example, marker
// wrap-around, element arrays and bin groups, every cut of a small log, and
// the ways a file can be wrong.
#include "tools/lum-binlog/reader/binlog_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "tests/lum-binlog/decoded.h"
#include "tests/lum-binlog/log_builder.h"

namespace {

using lum_test::Decoded;
using lum_test::DecodeBytes;
using lum_test::LogBuilder;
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
  explicit BucketKinds(LogBuilder& b)
      : bin(b.Kind("BucketBinInfo", kBinFields)),
        surface(b.Kind("BucketSurface", kSurfaceFields)),
        bucket(b.Kind("Bucket", kBucketFields)) {}
};

// A bucket's head: id, then values 1..28 (the address field 8 bytes).
void BucketHead(LogBuilder& b, const BucketKinds& k, uint32_t bucketId) {
  b.Byte(k.bucket).U32(bucketId);
  for (uint32_t v = 2; v <= 28; ++v) {
    if (v == 12) b.U64(0xdead0000beefull);
    else b.U32(v);
  }
}
void Surface(LogBuilder& b, const BucketKinds& k, const char* type, uint32_t index) {
  b.Byte(k.surface).Text(type).U32(index).U64(0x1000 + index).U32(7).U32(256).U32(32).End();
}
void Bin(LogBuilder& b, const BucketKinds& k, uint32_t group, uint32_t x) {
  b.Byte(k.bin).U32(group).U32(x);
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
  LogBuilder b(0x40);
  b.Preamble();
  ASSERT_EQ(b.bytes().substr(0, expect.size()), expect);
  ASSERT_EQ(b.bytes().substr(expect.size(), 16), std::string("\x41\x44" "Flush Reason\0API", 18).substr(0, 16));
  const uint8_t flush = b.Kind("Flush", {"eFlush Reason"});
  ASSERT_EQ(flush, 0x4c);
  b.Byte(flush).U32(1).End();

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
    LogBuilder b{uint8_t(d)};
    const uint8_t version = b.Preamble();
    EXPECT_EQ(version, d == 253 ? 1 : 255);
    const uint8_t flush = b.Kind("Flush", {"eFlush Reason"});
    b.Byte(flush).U32(14).End();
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
    LogBuilder b(0x40);
    b.Preamble();
    BucketKinds k(b);
    const uint8_t swap = b.Kind("Swap", {"iFrame Number"});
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
    b.Byte(swap).U32(1).End();  // the next record follows directly

    Decoded r = DecodeBytes(b.bytes());
    EXPECT_FALSE(r.failed) << r.Errors();
    ASSERT_EQ(r.records.size(), 3u) << r.Errors();
    EXPECT_EQ(r.records[1], expect);
    EXPECT_EQ(r.records[2], "Swap(Frame Number=1)");
  }
}

TEST(BinlogReader, ElementArraysAsTheLastField) {
  LogBuilder b(0x10);
  b.Preamble();
  const uint8_t att = b.Kind("FboAttachment", {"sAttachment Type", "iAttachment Index", "pFBO",
                                               "iFBO Name", "pResource"});
  const uint8_t fa = b.Kind("FboAttach", {"sAPI Call", "aoFboAttachment"});
  b.Byte(fa).Text("glFramebufferTexture2D");
  b.Byte(att).Text("color").U32(0).U64(0xabc).U32(3).U64(0x5000).End();
  b.Byte(att).Text("").U32(1).U64(0).U32(0).U64(0).End();
  b.End();
  b.Byte(fa).Text("none").End();  // no elements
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
  LogBuilder b(0x40);
  b.Preamble();
  const uint8_t flush = b.Kind("Flush", {"eFlush Reason"});
  const uint8_t other = b.Kind("Other", {"iA", "eNo Such Enum"});
  const size_t at = b.Mark();
  b.Byte(flush).U32(27).End();
  const size_t at2 = b.Mark();
  b.Byte(other).U32(1).U32(2).End();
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
    std::function<void(LogBuilder&, size_t* bad)> build;
    const char* reason;
    size_t recordsBefore;  // records of the case before the error
  };
  const Case cases[] = {
      {"wrong end marker",
       [](LogBuilder& b, size_t* bad) {
         uint8_t s = b.Kind("Swap", {"iFrame Number"});
         b.Byte(s).U32(1).End();
         b.Byte(s).U32(2);
         *bad = b.Mark();
         b.Byte(0x00);
       },
       "expected the end marker 0x42 of the \"Swap\" record", 1},
      {"end marker inside a text-bearing record",
       [](LogBuilder& b, size_t* bad) {
         uint8_t s = b.Kind("DriverFlow", {"sDriver Flow"});
         b.Byte(s).Text("hello");
         *bad = b.Mark();
         b.Byte(0x41);
       },
       "found 0x41", 0},
      {"element id where a record was expected",
       [](LogBuilder& b, size_t* bad) {
         uint8_t bin = b.Kind("BucketBinInfo", kBinFields);
         b.Kind("Bucket", kBucketFields);
         *bad = b.Mark();
         b.Byte(bin);
         for (int i = 0; i < 9; ++i) b.U32(0);
         b.End();
       },
       "an element of kind \"BucketBinInfo\" where a record was expected", 0},
      {"unknown id",
       [](LogBuilder& b, size_t* bad) {
         *bad = b.Mark();
         b.Byte(0x99).U32(0).End();
       },
       "unknown id 0x99", 0},
      {"enumeration id as a record",
       [](LogBuilder& b, size_t* bad) {
         *bad = b.Mark();
         b.Byte(0x44).End();
       },
       "id 0x44 of the enumeration \"Flush Reason\"", 0},
      {"end marker where an item was expected",
       [](LogBuilder& b, size_t* bad) {
         *bad = b.Mark();
         b.End();
       },
       "an end marker (0x42) where an item was expected", 0},
      {"kind id taken",
       [](LogBuilder& b, size_t* bad) {
         *bad = b.Mark() + 1;
         b.Byte(0x40).Byte(0x43).Text("Again").Byte(0);
       },
       "is taken by the kind \"Version\"", 0},
      {"kind id equal to the end marker",
       [](LogBuilder& b, size_t* bad) {
         *bad = b.Mark() + 1;
         b.Byte(0x40).Byte(0x42).Text("Marker").Byte(0);
       },
       "which is 0 or a marker", 0},
      {"unknown type letter",
       [](LogBuilder& b, size_t* bad) {
         b.Byte(0x40).Byte(0x60).Text("Odd").Text("iGood");
         *bad = b.Mark();
         b.Text("xBad").Byte(0);
       },
       "field \"xBad\" of the kind \"Odd\" has no known type prefix", 0},
      {"an array prefix without its o",
       [](LogBuilder& b, size_t* bad) {
         b.Byte(0x40).Byte(0x60).Text("Odd");
         *bad = b.Mark();
         b.Text("aBucket").Byte(0);
       },
       "has no known type prefix", 0},
      {"arrays nested too deep",
       [](LogBuilder& b, size_t* bad) {
         // A kind whose elements hold elements of the same kind.
         uint8_t n = b.Kind("Nest", {"iDepth", "aoNest"});
         b.Kind("Holder", {"aoNest"});
         b.Byte(uint8_t(n + 1));
         for (int i = 0; i < 8; ++i) b.Byte(n).U32(uint32_t(i));
         *bad = b.Mark();
         b.Byte(n).U32(8);
         for (int i = 0; i < 10; ++i) b.End();
       },
       "nested more than 8 deep", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBuilder b(0x40);
    b.Preamble();
    size_t bad = 0;
    c.build(b, &bad);
    b.Byte(0x43).U32(9).U32(9).End();  // never reached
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
  LogBuilder b(0x40);
  std::vector<size_t> ends;  // offset after every item
  b.Preamble();
  BucketKinds k(b);
  const uint8_t khr = b.Kind("KHRDebug", {"eKhr Debug Source", "eKhr Debug Type", "iSeverity", "sString"});
  const uint8_t disp = b.Kind("DispatchIndirect", {"lOffset", "iX", "iY", "iZ"});
  ends.push_back(b.Mark());
  b.Byte(khr).U32(2).U32(0).U32(0x9146).Text("bad thing").End();
  ends.push_back(b.Mark());
  b.Byte(disp).U64(0x123456789ull).U32(1).U32(2).U32(3).End();
  ends.push_back(b.Mark());
  std::set<size_t> groupEnds;  // cuts right after a group's end marker
  BucketHead(b, k, 1);
  Surface(b, k, "color", 0);
  Surface(b, k, "stencil", 1);
  Bin(b, k, 0, 0);
  Bin(b, k, 0, 1);
  b.End();
  groupEnds.insert(b.Mark());
  Bin(b, k, 1, 2);
  b.End();
  groupEnds.insert(b.Mark());
  b.End();
  ends.push_back(b.Mark());
  const std::string all = b.bytes();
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
    } else {
      // Inside the definitions: a clean cut warning or a whole definition.
      EXPECT_TRUE(!r.failed || (r.truncated && r.diagnostics.size() == 1)) << r.Errors();
    }
  }
}

// The file reader's window: items across window edges, an item larger than
// the window, and one larger than the limit.
TEST(BinlogReader, StreamsFromFilesOfAnySize) {
  char path[] = "/tmp/lum-binlog-reader-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  LogBuilder b(0x40);
  b.Preamble();
  const uint8_t flow = b.Kind("DriverFlow", {"sDriver Flow"});
  const uint8_t disp = b.Kind("DispatchIndirect", {"lOffset", "iX", "iY", "iZ"});
  for (uint32_t i = 0; i < 150000; ++i) {
    b.Byte(disp).U64(i).U32(i).U32(1).U32(2).End();
    if (i % 5000 == 0) b.Byte(flow).Text(std::string(i % 7 + 1, 'x')).End();
  }
  b.Byte(flow).Text(std::string(3u << 20, 'y')).End();
  b.Byte(disp).U64(7).U32(7).U32(7).U32(7).End();
  ASSERT_EQ(write(fd, b.bytes().data(), b.size()), ssize_t(b.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  lumlog::Reader fromFile(fd);
  Decoded viaFile = lum_test::DecodeReader(fromFile);
  Decoded viaMemory = DecodeBytes(b.bytes());
  EXPECT_FALSE(viaFile.failed) << viaFile.Errors();
  EXPECT_EQ(viaFile.records.size(), viaMemory.records.size());
  EXPECT_TRUE(viaFile.records == viaMemory.records);
  close(fd);

  LogBuilder big(0x40);
  big.Preamble();
  const uint8_t f2 = big.Kind("DriverFlow", {"sDriver Flow"});
  const size_t at = big.Mark();
  big.Byte(f2).Text(std::string(17u << 20, 'z')).End();
  char path2[] = "/tmp/lum-binlog-reader-XXXXXX";
  fd = mkstemp(path2);
  ASSERT_GE(fd, 0);
  unlink(path2);
  ASSERT_EQ(write(fd, big.bytes().data(), big.size()), ssize_t(big.size()));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  lumlog::Reader tooBig(fd);
  Decoded r = lum_test::DecodeReader(tooBig);
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.problemOffset, at);
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_THAT(r.diagnostics.back().message, HasSubstr("larger than 16 MiB"));
  close(fd);
}

}  // namespace
