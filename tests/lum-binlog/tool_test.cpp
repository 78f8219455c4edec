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
  for (const char* sub : {"dump", "json", "csv", "stats", "check", "schema", "top", "diff", "report", "synth"}) {
    SCOPED_TRACE(sub);
    ToolRun r = Run({sub, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr(std::string("Usage: lum-binlog ") + sub));
    EXPECT_THAT(r.out, HasSubstr("Exit status: 0 "));
    EXPECT_THAT(r.out, HasSubstr("Example"));
    EXPECT_THAT(r.out, HasSubstr(":\n  lum-binlog " + std::string(sub) + " "));
  }
  ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Exit status: 0 "));
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{}}, {{"frobnicate", "log.bin"}}, {{"dump"}}, {{"csv", "log.bin"}},
             {{"report", "log.bin"}}, {{"dump", "log.bin", "extra"}}, {{"synth", "-o", "x", "--size", "lots"}},
             {{"csv", "--kind", "NoSuchKind", "log.bin"}}, {{"diff", "log.bin"}},
             {{"report", "-o", "r.html", "log.bin", "log.bin", "log.bin"}}, {{"stats", "--idle", "0", "log.bin"}},
             {{"top", "log.bin"}}};  // standard input and output are files here, not a terminal
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b.args));
    EXPECT_EQ(Run(b.args).status, 2);
  }
  ToolRun unknown = Run({"frobnicate", "log.bin"});
  EXPECT_THAT(unknown.err, HasSubstr("unknown subcommand \"frobnicate\"; the subcommands are: dump, json, csv,"));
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
  EXPECT_THAT(r.out, HasSubstr("KHRDebug  Khr Debug Source=Api, Khr Debug Type=Error, "
                               "Severity=High, String=\"GL_INVALID_ENUM, said \\\"x\\\"\""));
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
  // Min and max with the numbers of the frames they were first seen in.
  EXPECT_THAT(r.out, HasSubstr("  draws                   6          2         1        3.0          4         2\n"));
  EXPECT_THAT(r.out, HasSubstr("  buckets                 2          1         1        1.0          1         1\n"));
  EXPECT_THAT(r.out, HasSubstr("Flush reasons (2):"));
  EXPECT_THAT(r.out, HasSubstr("OutOfBuckets"));
  EXPECT_THAT(r.out, HasSubstr("Bucket render modes (2):"));
  EXPECT_THAT(r.out, HasSubstr("Bucket end reasons (2):\n             2  100.0%  FboSwitch\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages: 1 (1 errors)"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages by severity (1):\n             1  100.0%  High\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR error texts:\n             1  first at 4012 (0xfac): "
                               "\"GL_INVALID_ENUM, said \\\"x\\\"\"\n"));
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

// Of two logs, one page: both runs' points and counts side by side, each
// log's errors under its own name.
TEST_F(LumBinlogTool, ReportOfTwoLogs) {
  std::vector<lum_test::FrameSpec> frames = {{1, 2}, {2, 3}};
  dir_.WriteFile("b.bin", lum_test::FramesLog(frames));
  ToolRun r = Run({"report", "-o", "two.html", "log.bin", "b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = lum_test::ReadAll(dir_.path() + "/two.html");
  const size_t data = html.find("<script id=\"lum-data\" type=\"application/json\">");
  ASSERT_NE(data, std::string::npos);
  const size_t start = html.find('>', data) + 1;
  const nlohmann::json j = nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
  ASSERT_EQ(j["runs"].size(), 2u);
  EXPECT_EQ(j["runs"][1]["name"], "B");
  EXPECT_EQ(j["runs"][1]["points"][1]["sums"][0], 3);  // B's second frame: 3 draws
  const nlohmann::json& flushes = j["histograms"][0];
  EXPECT_EQ(flushes["labels"], nlohmann::json::parse(R"(["Swap","OutOfBuckets"])"));
  EXPECT_EQ(flushes["counts"], nlohmann::json::parse("[[1,1],[2,0]]"));
  EXPECT_THAT(html, HasSubstr("<tr><td>Frames</td><td>2</td><td>2</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>DrawArrays</td><td class=\"n\">6</td><td class=\"n\">5</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h2>Errors in context: A: log.bin</h2>\n<h3>KHR error message at "));
  EXPECT_THAT(html, HasSubstr("<h2>Errors in context: B: b.bin</h2>\n<p class=\"none\">No errors.</p>"));
}

// The severities by their GL names, sources and types without their
// enumeration's prefix: the same words in dump, stats and the report.
TEST_F(LumBinlogTool, KhrValuesReadTheSameEverywhere) {
  const struct {
    uint32_t type, severity;
    const char *typeText, *severityText;
  } cases[] = {{0, 0x9146, "Error", "High"},
               {4, 0x9147, "Performance", "Medium"},
               {5, 0x9148, "Other", "Low"},
               {6, 0x826B, "Marker", "Notification"},
               {5, 0x1234, "Other", "0x1234"}};
  lum_test::FrameSpec frame{1, 1};
  for (const auto& c : cases) frame.khr.push_back({c.type, c.severity, c.severityText});
  dir_.WriteFile("khr.bin", lum_test::FramesLog({frame}));
  ToolRun dump = Run({"dump", "khr.bin"});
  ToolRun stats = Run({"stats", "khr.bin"});
  ASSERT_EQ(Run({"report", "-o", "khr.html", "khr.bin"}).status, 0);
  const std::string html = lum_test::ReadAll(dir_.path() + "/khr.html");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.severityText);
    EXPECT_THAT(dump.out, HasSubstr(std::string("KHRDebug  Khr Debug Source=Api, Khr Debug Type=") + c.typeText +
                                    ", Severity=" + c.severityText + ", "));
    EXPECT_THAT(stats.out, HasSubstr(std::string("%  ") + c.severityText + "\n"));
    EXPECT_THAT(stats.out, HasSubstr(std::string("%  ") + c.typeText + "\n"));
    EXPECT_THAT(html, HasSubstr(std::string("\"") + c.severityText + "\""));
  }
  EXPECT_THAT(stats.out, HasSubstr("KHR messages by source (5):\n             5  100.0%  Api\n"));
  EXPECT_THAT(html, HasSubstr("\"labels\":[\"Api\"]"));
  // The machine outputs keep the file's values.
  EXPECT_THAT(Run({"json", "khr.bin"}).out, HasSubstr("\"Khr Debug Type\":\"LumDebugTypeError\""));
}

// The error texts with where each was first seen (the first few), and the
// frames where each metric had its minimum and maximum.
TEST_F(LumBinlogTool, StatsNamesTextsAndFrames) {
  std::vector<lum_test::FrameSpec> frames;
  const uint32_t draws[] = {3, 1, 5, 1, 5};
  for (uint32_t i = 0; i < 5; ++i) frames.push_back({10 + i, draws[i]});
  for (int i = 0; i < 10; ++i) frames[1].flows.push_back("ERROR: number " + std::to_string(i));
  frames[1].flows.push_back("note: not an error");
  frames[3].flows.push_back("ERROR: number 0");
  frames[2].khr.push_back({0, 0x9146, "GL_INVALID_VALUE in glBindBuffer"});
  frames[2].khr.push_back({4, 0x9147, "not an error type"});
  const std::string log = lum_test::FramesLog(frames);
  dir_.WriteFile("texts.bin", log);
  ToolRun r = Run({"stats", "texts.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  draws                  15          1        11        3.0          5        12\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages: 2 (1 errors)"));
  const size_t khrAt = log.find("GL_INVALID_VALUE") - 13;  // the record's id and three values
  EXPECT_THAT(r.out, HasSubstr("KHR error texts:\n             1  first at " + std::to_string(khrAt)));
  EXPECT_THAT(r.out, HasSubstr(": \"GL_INVALID_VALUE in glBindBuffer\"\n\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("\"not an error type\"")));
  EXPECT_THAT(r.out, HasSubstr("DriverFlow messages: 12 (11 errors)\n             2  first at " +
                               std::to_string(log.find("ERROR: number 0") - 1) + " ("));
  // Eight texts in the order they came, then what the rest add up to.
  size_t last = 0;
  for (int i = 0; i < 8; ++i) {
    const size_t at = r.out.find("\"ERROR: number " + std::to_string(i) + "\"\n");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_THAT(r.out, Not(HasSubstr("ERROR: number 8")));
  EXPECT_THAT(r.out, HasSubstr("             2  with other texts\n"));
  EXPECT_THAT(r.out, HasSubstr("Records: 40 top-level, in "));
}

class LumBinlogDiff : public LumBinlogTool {
 protected:
  static std::vector<lum_test::FrameSpec> Frames() {
    std::vector<lum_test::FrameSpec> f;
    for (uint32_t i = 1; i <= 4; ++i) f.push_back({i, 2 * i});
    f[1].khr.push_back({0, 0x9146, "GL_INVALID_ENUM"});
    return f;
  }
};

TEST_F(LumBinlogDiff, AgreeingLogsExitZero) {
  dir_.WriteFile("a.bin", lum_test::FramesLog(Frames()));
  dir_.WriteFile("b.bin", lum_test::FramesLog(Frames()));
  ToolRun r = Run({"diff", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Frames that differ: 0 of 4\n"));
  EXPECT_THAT(r.out, HasSubstr("The logs agree.\n"));
  ToolRun j = Run({"diff", "--json", "a.bin", "b.bin"});
  EXPECT_EQ(j.status, 0);
  EXPECT_TRUE(nlohmann::json::parse(j.out)["agree"].get<bool>());
}

TEST_F(LumBinlogDiff, DifferencesAreListedAndExitOne) {
  auto b = Frames();
  b[2].draws += 1;            // frame 3: 6 -> 7 draws
  b[3].flushReason = 14;      // OutOfBuckets instead of Swap
  b[1].khr[0].severity = 0x9147;
  b.push_back({5, 1});        // a frame only in B
  dir_.WriteFile("a.bin", lum_test::FramesLog(Frames()));
  dir_.WriteFile("b.bin", lum_test::FramesLog(b));
  ToolRun r = Run({"diff", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out, HasSubstr("  frame 3 (number 3): draws 6 -> 7\n"));
  EXPECT_THAT(r.out, HasSubstr("Frames that differ: 1 of 4 (and 1 frames only in B)\n"));
  EXPECT_THAT(r.out, HasSubstr("  DrawArrays                                 20           22  +2 (+10.0%)\n"));
  EXPECT_THAT(r.out, HasSubstr("Flush reasons                                 A            B\n"
                               "  Swap                                        4            4  \n"
                               "  OutOfBuckets                                0            1  +1\n"));
  EXPECT_THAT(r.out, HasSubstr("  High                                        1            0  -1 (-100.0%)\n"));
  EXPECT_THAT(r.out, HasSubstr("The logs differ.\n"));

  ToolRun j = Run({"diff", "--json", "a.bin", "b.bin"});
  EXPECT_EQ(j.status, 1);
  const nlohmann::json d = nlohmann::json::parse(j.out);
  EXPECT_FALSE(d["agree"].get<bool>());
  EXPECT_EQ(d["frames"]["a"], 4);
  EXPECT_EQ(d["frames"]["b"], 5);
  ASSERT_EQ(d["frames"]["differ"].size(), 1u);
  EXPECT_EQ(d["frames"]["differ"][0]["frame"], 3);
  EXPECT_EQ(d["frames"]["differ"][0]["a"]["draws"], 6);
  EXPECT_EQ(d["frames"]["differ"][0]["b"]["draws"], 7);
  bool sawSeverity = false;
  for (const auto& h : d["histograms"])
    if (h["title"] == "KHR messages by severity") {
      sawSeverity = true;
      EXPECT_EQ(h["values"], nlohmann::json::parse(R"([{"label":"High","a":1,"b":0},{"label":"Medium","a":0,"b":1}])"));
    }
  EXPECT_TRUE(sawSeverity);
}

TEST_F(LumBinlogDiff, BadInputExitsTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"diff", "log.bin", "no-such-file.bin"}, {"diff", "bad.bin", "log.bin"}, {"diff", "log.bin", "bad.bin"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("lum-binlog: "));
  }
}

}  // namespace
