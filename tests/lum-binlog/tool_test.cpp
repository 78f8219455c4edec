// lum-binlog's subcommands as a user runs them: outputs, exit statuses,
// help, and what goes to standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/lum-binlog/tool_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::RunTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

class LumBinlogTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string all = lum_test::SampleLog();
    dir_.WriteFile("log.bin", all);
    dir_.WriteFile("cut.bin", all.substr(0, all.size() - 20));
    std::string bad = all;
    bad[bad.size() - 1] = 0;  // the last end marker
    dir_.WriteFile("bad.bin", bad);
  }
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(dir_.path(), args); }
  lum_test::ScratchDir dir_;
};

TEST_F(LumBinlogTool, UsageAndHelp) {
  for (const char* sub : {"dump", "json", "csv", "stats", "check", "schema", "report", "synth"}) {
    SCOPED_TRACE(sub);
    ToolRun r = Run({sub, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr(std::string("Usage: lum-binlog ") + sub));
  }
  EXPECT_EQ(Run({"--help"}).status, 0);
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{}}, {{"frobnicate", "log.bin"}}, {{"dump"}}, {{"csv", "log.bin"}},
             {{"report", "log.bin"}}, {{"dump", "log.bin", "extra"}}, {{"synth", "-o", "x", "--size", "lots"}},
             {{"csv", "--kind", "NoSuchKind", "log.bin"}}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b.args));
    EXPECT_EQ(Run(b.args).status, 2);
  }
}

TEST_F(LumBinlogTool, BadAndCutFiles) {
  for (const char* sub : {"dump", "json", "stats", "check", "schema"}) {
    SCOPED_TRACE(sub);
    ToolRun missing = Run({sub, "no-such-file.bin"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot open no-such-file.bin"));
    ToolRun bad = Run({sub, "bad.bin"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr("error at "));
    // A cut file is read as far as it goes; only check calls it bad.
    ToolRun cut = Run({sub, "cut.bin"});
    EXPECT_EQ(cut.status, std::string(sub) == "check" ? 1 : 0);
    EXPECT_THAT(cut.err, HasSubstr("cut short"));
  }
  const size_t size = lum_test::SampleLog().size();
  ToolRun r = Run({"check", "bad.bin"});
  EXPECT_THAT(r.out, HasSubstr("invalid at " + std::to_string(size - 1)));
  EXPECT_EQ(Run({"check", "log.bin"}).status, 0);
}

TEST_F(LumBinlogTool, DumpShowsNamesAddressesAndElements) {
  ToolRun r = Run({"dump", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("  Flush  Flush Reason=Swap\n"));
  EXPECT_THAT(r.out, HasSubstr("  Flush  Flush Reason=OutOfBuckets\n"));
  EXPECT_THAT(r.out, HasSubstr("  Bucket  BucketId=1, Multiview Pass=0, Render Mode=Binning, "
                               "Render Mode Reason=Heuristics, Number of Bin Groups=2,"));
  EXPECT_THAT(r.out, HasSubstr(", Framebuffer Object=0xfb0, FBO Name=0,"));
  EXPECT_THAT(r.out, HasSubstr("BucketBinInfo: 2 elements in 2 groups\n"));
  EXPECT_THAT(r.out, HasSubstr("        BucketSurface  Surface Type=\"depth\", Surface Index=1, "
                               "GfxMem Ptr=0x7f002000"));
  EXPECT_THAT(r.out, HasSubstr("group 1\n"));
  EXPECT_THAT(r.out, HasSubstr("KHRDebug  Khr Debug Source=LumDebugSourceApi, Khr Debug Type=LumDebugTypeError, "
                               "Severity=37190, String=\"GL_INVALID_ENUM, said \\\"x\\\"\""));
}

TEST_F(LumBinlogTool, JsonLinesParseAndCarryEverything) {
  ToolRun r = Run({"json", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int records = 0, kinds = 0, enums = 0;
  nlohmann::json bucket, khr;
  while (std::getline(lines, line)) {
    nlohmann::json j = nlohmann::json::parse(line);  // throws on bad JSON
    const std::string type = j.at("type");
    if (type == "record") {
      ++records;
      if (j["kind"] == "Bucket" && bucket.is_null()) bucket = j;
      if (j["kind"] == "KHRDebug") khr = j;
    }
    kinds += type == "kind";
    enums += type == "enum";
  }
  EXPECT_EQ(enums, 8);
  EXPECT_EQ(kinds, 11);
  EXPECT_EQ(records, 19);  // Version, 7 in frame 1, 11 in frame 2
  ASSERT_FALSE(bucket.is_null());
  EXPECT_EQ(bucket["fields"]["Render Mode"], "Binning");
  EXPECT_EQ(bucket["fields"]["Framebuffer Object"], "0xfb0");
  EXPECT_EQ(bucket["fields"]["BucketSurface"].size(), 2u);
  EXPECT_EQ(bucket["fields"]["BucketSurface"][1]["fields"]["Surface Type"], "depth");
  EXPECT_EQ(bucket["fields"]["BucketBinInfo"][1]["group"], 1);
  EXPECT_EQ(bucket["groups"]["BucketBinInfo"], 2);
  EXPECT_EQ(khr["fields"]["String"], "GL_INVALID_ENUM, said \"x\"");
  EXPECT_EQ(khr["fields"]["Severity"], 0x9146);
}

TEST_F(LumBinlogTool, CsvOfRecordsAndOfElements) {
  ToolRun r = Run({"csv", "--kind", "Flush", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string header, a, b, extra;
  std::getline(in, header);
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(header, "offset,Flush Reason");
  EXPECT_THAT(a, HasSubstr(",Swap"));
  EXPECT_THAT(b, HasSubstr(",OutOfBuckets"));
  EXPECT_FALSE(std::getline(in, extra));

  r = Run({"csv", "--kind", "BucketSurface", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("offset,record offset,group,Surface Type,Surface Index,GfxMem Ptr,"
                               "TavPixelFormat,Pitch,BPP\n"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);

  r = Run({"csv", "--kind", "KHRDebug", "log.bin"});
  EXPECT_THAT(r.out, HasSubstr(",\"GL_INVALID_ENUM, said \"\"x\"\"\"\n"));
  r = Run({"csv", "--kind", "NoSuchKind", "log.bin"});
  EXPECT_THAT(r.err, HasSubstr("defines no kind \"NoSuchKind\""));
}

TEST_F(LumBinlogTool, StatsCountsFramesAndReasons) {
  ToolRun r = Run({"stats", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Swap and EndFrame of the same frame close one frame.
  EXPECT_THAT(r.out, HasSubstr("Frames: 2\n"));
  EXPECT_THAT(r.out, HasSubstr("  draws                   6          2        3.0          4\n"));
  EXPECT_THAT(r.out, HasSubstr("  buckets                 2          1        1.0          1\n"));
  EXPECT_THAT(r.out, HasSubstr("Flush reasons (2):"));
  EXPECT_THAT(r.out, HasSubstr("OutOfBuckets"));
  EXPECT_THAT(r.out, HasSubstr("Bucket render modes (2):"));
  EXPECT_THAT(r.out, HasSubstr("Bucket end reasons (2):\n             2  100.0%  FboSwitch\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages: 1 (1 errors)"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages by severity (1):\n             1  100.0%  0x9146\n"));
  EXPECT_THAT(r.out, HasSubstr("DriverFlow messages: 1 (1 errors)"));
  EXPECT_THAT(r.out, HasSubstr("\"ERROR: Attempted to log a Bucket Binning Config but ran out of space in buffer\""));
  EXPECT_THAT(r.out, HasSubstr("             4  BucketBinInfo\n"));
}

TEST_F(LumBinlogTool, SchemaInFileOrder) {
  ToolRun r = Run({"schema", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("kind 0x43 \"Version\" at 0 (0x0)\n  u32        \"iMajor Version\"\n"));
  EXPECT_THAT(r.out, HasSubstr("enum 0x4b \"BltLibEngine\""));
  EXPECT_THAT(r.out, HasSubstr("kind 0x4e \"Bucket\""));
  EXPECT_THAT(r.out, HasSubstr("  elements   \"aoBucketBinInfo\"\n"));
  EXPECT_LT(r.out.find("\"BucketBinInfo\""), r.out.find("\"Bucket\""));
  EXPECT_THAT(r.out, HasSubstr("markers: definition 0x40, enumeration 0x41, end 0x42\n"));
}

TEST_F(LumBinlogTool, ReportIsOneSelfContainedPage) {
  ToolRun r = Run({"report", "-o", "report.html", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = lum_test::ReadAll(dir_.path() + "/report.html");
  EXPECT_THAT(html, HasSubstr("Chart.js v3"));
  EXPECT_THAT(html, Not(HasSubstr("<script src")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));
  EXPECT_THAT(html, Not(HasSubstr("<img")));
  EXPECT_THAT(html, Not(HasSubstr("@import")));
  EXPECT_THAT(html, HasSubstr("DriverFlow error at"));
  EXPECT_EQ(Run({"report", "-o", "no-such-dir/report.html", "log.bin"}).status, 1);
}

}  // namespace
