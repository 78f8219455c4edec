// lum-binlog's subcommands as a user runs them: outputs, exit statuses,
// help, and what goes to standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "tests/lum-binlog/tool_support.h"
#include "tools/lum-binlog/output.h"
#include "tests/support/scratch_dir.h"

namespace {

using lum_test::AsString;
using lum_test::BinLogBytes;
using lum_test::RunTool;
using lum_test::ToolRun;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture that gives each test a scratch directory with three variants of the same sample log,
// log.bin whole, cut.bin with its tail missing and bad.bin with its last byte wrong, then runs the
// built tool as a child process there. The tests compare exit status, standard output and standard
// error with numbers worked out from SampleLog, so a change to that log's frames or kinds moves
// the counts and offsets expected below.
class LumBinlogTool : public ::testing::Test {
 protected:
  // Runs again before each test, so a test may add or overwrite files in its own directory without
  // touching another's.
  void SetUp() override {
    const std::string all = lum_test::SampleLog();
    dir_.WriteFile("log.bin", all);
    // The last 20 bytes are the EndFrame and Swap records, 6 bytes each (id, 32-bit value, end
    // marker), and 8 bytes of the DriverFlow record before them. The cut therefore falls inside a
    // record, not between two.
    dir_.WriteFile("cut.bin", all.substr(0, all.size() - 20));
    std::string bad = all;
    bad[bad.size() - 1] = 0;  // the last end marker
    dir_.WriteFile("bad.bin", bad);
  }
  // The child changes into the scratch directory before it starts the tool, so tests name logs and
  // outputs by bare file name.
  ToolRun Run(const std::vector<std::string>& args) { return RunTool(dir_.path(), args); }
  lum_test::ScratchDir dir_;
};

// Help exits 0 and goes to standard output; a command line the tool cannot act on exits 2, which
// keeps it apart from the 1 used for files that cannot be read.
TEST_F(LumBinlogTool, UsageAndHelp) {
  for (const char* sub : {"dump", "json", "csv", "stats", "check", "schema", "top", "diff", "report", "synth"}) {
    SCOPED_TRACE(sub);
    ToolRun r = Run({sub, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr(std::string("Usage: lum-binlog ") + sub));
    EXPECT_THAT(r.out, HasSubstr("Exit status: 0 "));
    EXPECT_THAT(r.out, HasSubstr("Example"));
    // The newline and two spaces tie the match to an example command line under a heading; the
    // subcommand's name alone would also match the usage line.
    EXPECT_THAT(r.out, HasSubstr(":\n  lum-binlog " + std::string(sub) + " "));
  }
  ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Exit status: 0 "));
  // Command lines that must be refused, from an empty one to options with a bad value. The log.bin
  // they name is a good log, so the status comes from the arguments: csv lacks --kind, report
  // lacks -o, diff has one log, and --follow is given two.
  struct Bad {
    std::vector<std::string> args;
  } bad[] = {{{}}, {{"frobnicate", "log.bin"}}, {{"dump"}}, {{"csv", "log.bin"}},
             {{"report", "log.bin"}}, {{"dump", "-j", "0", "log.bin"}}, {{"stats", "--follow", "log.bin", "log.bin"}}, {{"synth", "-o", "x", "--size", "lots"}},
             {{"csv", "--kind", "NoSuchKind", "log.bin"}}, {{"diff", "log.bin"}},
             {{"report", "-o", "r.html", "log.bin", "-j", "0"}}, {{"stats", "--idle", "0", "log.bin"}},
             {{"top", "log.bin"}}};  // standard input and output are files here, not a terminal
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::PrintToString(b.args));
    EXPECT_EQ(Run(b.args).status, 2);
  }
  ToolRun unknown = Run({"frobnicate", "log.bin"});
  EXPECT_THAT(unknown.err, HasSubstr("unknown subcommand \"frobnicate\"; the subcommands are: dump, json, csv,"));
}

// Keeps three kinds of trouble apart for the subcommands that take just a log: a file that does
// not open, one with a wrong byte, and one that ends early. The first two exit 1 everywhere; the
// third is a failure for check alone.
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
    // The note about the cut goes to standard error for each of these subcommands, even where the
    // status is 0, so a script that looks only at the status does not learn of it.
    EXPECT_EQ(cut.status, std::string(sub) == "check" ? 1 : 0);
    EXPECT_THAT(cut.err, HasSubstr("cut short"));
  }
  const size_t size = lum_test::SampleLog().size();
  ToolRun r = Run({"check", "bad.bin"});
  // The overwritten end marker is the file's last byte, so the reported offset is the size less
  // one, the byte itself and not the start of its record.
  EXPECT_THAT(r.out, HasSubstr("invalid at " + std::to_string(size - 1)));
  EXPECT_EQ(Run({"check", "log.bin"}).status, 0);
}

// Checks that dump turns stored values into names. Flush reasons 1 and 14 read Swap and
// OutOfBuckets, and the first bucket's render mode 2 with reason 1 reads Binning and Heuristics.
TEST_F(LumBinlogTool, DumpShowsNamesAddressesAndElements) {
  ToolRun r = Run({"dump", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("  Flush  Flush Reason=Swap\n"));
  EXPECT_THAT(r.out, HasSubstr("  Flush  Flush Reason=OutOfBuckets\n"));
  EXPECT_THAT(r.out, HasSubstr("  Bucket  BucketId=1, Multiview Pass=0, Render Mode=Binning, "
                               "Render Mode Reason=Heuristics, Number of Bin Groups=2,"));
  // The framebuffer is a 64-bit value shown in hex; FBO Name is the first of the 16 counting
  // values SampleLog writes after it, hence 0.
  EXPECT_THAT(r.out, HasSubstr(", Framebuffer Object=0xfb0, FBO Name=0,"));
  // SampleLog closes a group after each bin record, so two bins make two groups of one element.
  EXPECT_THAT(r.out, HasSubstr("BucketBinInfo: 2 elements in 2 groups\n"));
  EXPECT_THAT(r.out, HasSubstr("        BucketSurface  Surface Type=\"depth\", Surface Index=1, "
                               "GfxMem Ptr=0x7f002000"));
  EXPECT_THAT(r.out, HasSubstr("group 1\n"));
  EXPECT_THAT(r.out, HasSubstr("KHRDebug  Khr Debug Source=Api, Khr Debug Type=Error, "
                               "Severity=High, String=\"GL_INVALID_ENUM, said \\\"x\\\"\""));
}

// Parses each output line by itself, since the format is one JSON object per line, and counts the
// objects by their type.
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
      // Keeps the first Bucket, the one of frame 1 with render mode Binning; the second has render
      // mode 0 and would fail the check below.
      if (j["kind"] == "Bucket" && bucket.is_null()) bucket = j;
      if (j["kind"] == "KHRDebug") khr = j;
    }
    // Adds one when the comparison holds, as true converts to 1.
    kinds += type == "kind";
    enums += type == "enum";
  }
  EXPECT_EQ(enums, 8);
  // The ten kinds SampleLog defines, and Version from the preamble.
  EXPECT_EQ(kinds, 11);
  // Frame 1 has 2 draws, BucketEnd, Bucket, Flush, Swap and EndFrame. Frame 2 has 4 draws, those
  // same five and the KHRDebug and DriverFlow records. Surfaces and bins do not count, as they sit
  // inside their Bucket.
  EXPECT_EQ(records, 19);  // Version, 7 in frame 1, 11 in frame 2
  ASSERT_FALSE(bucket.is_null());
  EXPECT_EQ(bucket["fields"]["Render Mode"], "Binning");
  // Pointers are written as hex strings, whereas the group numbers and counts below are JSON
  // numbers.
  EXPECT_EQ(bucket["fields"]["Framebuffer Object"], "0xfb0");
  EXPECT_EQ(bucket["fields"]["BucketSurface"].size(), 2u);
  EXPECT_EQ(bucket["fields"]["BucketSurface"][1]["fields"]["Surface Type"], "depth");
  // Index 1 is the second bin, the sole element of the second group; groups count from 0.
  EXPECT_EQ(bucket["fields"]["BucketBinInfo"][1]["group"], 1);
  EXPECT_EQ(bucket["groups"]["BucketBinInfo"], 2);
  EXPECT_EQ(khr["fields"]["String"], "GL_INVALID_ENUM, said \"x\"");
  // The severity stays the stored number in json, though dump prints it as High.
  EXPECT_EQ(khr["fields"]["Severity"], 0x9146);
}

// Covers both table shapes: a top-level kind has the record's offset and its fields, while a kind
// nested in another record has its own offset, the record's offset and the group in front.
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
  // Nothing may follow the two rows, one Flush for each frame.
  EXPECT_FALSE(std::getline(in, extra));

  r = Run({"csv", "--kind", "BucketSurface", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("offset,record offset,group,Surface Type,Surface Index,GfxMem Ptr,"
                               "TavPixelFormat,Pitch,BPP\n"));
  // One header and four rows: two surfaces in each of two buckets.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);

  r = Run({"csv", "--kind", "KHRDebug", "log.bin"});
  // CSV doubles a quote inside a quoted cell, so the text's closing quote, the cell's own and the
  // newline appear as three quotes and a line end.
  EXPECT_THAT(r.out, HasSubstr(",\"GL_INVALID_ENUM, said \"\"x\"\"\"\n"));
  r = Run({"csv", "--kind", "NoSuchKind", "log.bin"});
  EXPECT_THAT(r.err, HasSubstr("defines no kind \"NoSuchKind\""));
}

// Checks the summary against sums done by hand. The columns of a metric are total, minimum and its
// frame, mean, maximum and its frame: draws are 2 and 4, giving 6, 2 in frame 1, 3.0, and 4 in
// frame 2.
TEST_F(LumBinlogTool, StatsCountsFramesAndReasons) {
  ToolRun r = Run({"stats", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Swap and EndFrame of the same frame close one frame.
  EXPECT_THAT(r.out, HasSubstr("Frames: 2\n"));
  // Min and max with the numbers of the frames they were first seen in.
  EXPECT_THAT(r.out, HasSubstr("  draws                   6          2         1        3.0          4         2\n"));
  // Both frames have one bucket, so minimum and maximum tie and each names frame 1, the first to
  // reach the value.
  EXPECT_THAT(r.out, HasSubstr("  buckets                 2          1         1        1.0          1         1\n"));
  EXPECT_THAT(r.out, HasSubstr("Flush reasons (2):"));
  EXPECT_THAT(r.out, HasSubstr("OutOfBuckets"));
  EXPECT_THAT(r.out, HasSubstr("Bucket render modes (2):"));
  EXPECT_THAT(r.out, HasSubstr("Bucket end reasons (2):\n             2  100.0%  FboSwitch\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages: 1 (1 errors)"));
  // The leading count and percentage are part of the match, so column widths matter here as well
  // as the words.
  EXPECT_THAT(r.out, HasSubstr("KHR messages by severity (1):\n             1  100.0%  High\n"));
  // The offset is that of the KHRDebug record from the start of the file. It depends on the size
  // of all that SampleLog writes before it, so a new kind, field or record ahead of it changes
  // this number.
  EXPECT_THAT(r.out, HasSubstr("KHR error texts:\n             1  first at 4012 (0xfac): "
                               "\"GL_INVALID_ENUM, said \\\"x\\\"\"\n"));
  EXPECT_THAT(r.out, HasSubstr("DriverFlow messages: 1 (1 errors)"));
  EXPECT_THAT(r.out, HasSubstr("\"ERROR: Attempted to log a Bucket Binning Config but ran out of space in buffer\""));
  // Elements are counted too: two bins in each of two buckets.
  EXPECT_THAT(r.out, HasSubstr("             4  BucketBinInfo\n"));
}

// Ids follow the order of definition. Markers take 0x40 to 0x42 and Version 0x43; the eight
// enumerations then run to 0x4b, BucketBinInfo and BucketSurface take 0x4c and 0x4d, and Bucket
// gets 0x4e.
TEST_F(LumBinlogTool, SchemaInFileOrder) {
  ToolRun r = Run({"schema", "log.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Schema prints field names as stored, with the type letter in front that dump, json and csv
  // drop.
  EXPECT_THAT(r.out, HasSubstr("kind 0x43 \"Version\" at 0 (0x0)\n  u32        \"iMajor Version\"\n"));
  EXPECT_THAT(r.out, HasSubstr("enum 0x4b \"BltLibEngine\""));
  EXPECT_THAT(r.out, HasSubstr("kind 0x4e \"Bucket\""));
  EXPECT_THAT(r.out, HasSubstr("  elements   \"aoBucketBinInfo\"\n"));
  // Element kinds must be defined before the kind that holds them. The quotes are part of both
  // searches, so the shorter name does not match inside the longer one.
  EXPECT_LT(r.out.find("\"BucketBinInfo\""), r.out.find("\"Bucket\""));
  EXPECT_THAT(r.out, HasSubstr("markers: definition 0x40, enumeration 0x41, end 0x42\n"));
}

// The page must open without a network or files beside it: the chart library is in the page
// itself, and the tags and the style rule that would load something from elsewhere must not occur.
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
  // An output that cannot be created exits 1, like a log that cannot be opened, and not 2 as for a
  // bad command line.
  EXPECT_EQ(Run({"report", "-o", "no-such-dir/report.html", "log.bin"}).status, 1);
}

// Of two logs, one page: both runs' points and counts side by side, each
// log's errors under its own name.
TEST_F(LumBinlogTool, ReportOfTwoLogs) {
  // Each entry is a frame number and its draws, so this log has 5 draws; the flush reason is left
  // at its default, Swap.
  std::vector<lum_test::FrameSpec> frames = {{1, 2}, {2, 3}};
  dir_.WriteFile("b.bin", lum_test::FramesLog(frames));
  ToolRun r = Run({"report", "-o", "two.html", "log.bin", "b.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = lum_test::ReadAll(dir_.path() + "/two.html");
  // The page carries its numbers as JSON in a script element. The test takes the text from the end
  // of that opening tag to the next closing tag and parses it.
  const size_t data = html.find("<script id=\"lum-data\" type=\"application/json\">");
  ASSERT_NE(data, std::string::npos);
  const size_t start = html.find('>', data) + 1;
  const nlohmann::json j = nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
  ASSERT_EQ(j["runs"].size(), 2u);
  EXPECT_EQ(j["runs"][1]["name"], "B");
  EXPECT_EQ(j["runs"][1]["points"][1]["sums"][0], 3);  // B's second frame: 3 draws
  const nlohmann::json& flushes = j["histograms"][0];
  EXPECT_EQ(flushes["labels"], nlohmann::json::parse(R"(["Swap","OutOfBuckets"])"));
  // One list per log, in the order of the labels. The sample has one Swap and one OutOfBuckets
  // flush; the second log has two Swap flushes and gets an explicit 0, so both lists have equal
  // length.
  EXPECT_EQ(flushes["counts"], nlohmann::json::parse("[[1,1],[2,0]]"));
  EXPECT_THAT(html, HasSubstr("<tr><td>Frames</td><td>2</td><td>2</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<tr><td>DrawArrays</td><td class=\"n\">6</td><td class=\"n\">5</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<h2>Errors in context: A: log.bin</h2>\n<h3>KHR error message at "));
  EXPECT_THAT(html, HasSubstr("<h2>Errors in context: B: b.bin</h2>\n<p class=\"none\">No errors.</p>"));
}

// The severities by their GL names, sources and types without their
// enumeration's prefix: the same words in dump, stats and the report.
TEST_F(LumBinlogTool, KhrValuesReadTheSameEverywhere) {
  // Stored values with the words expected for them. The last severity has no name and must appear
  // as its hex value; type 5 occurs twice, with a known and an unknown severity.
  const struct {
    uint32_t type, severity;
    const char *typeText, *severityText;
  } cases[] = {{0, 0x9146, "Error", "High"},
               {4, 0x9147, "Performance", "Medium"},
               {5, 0x9148, "Other", "Low"},
               {6, 0x826B, "Marker", "Notification"},
               {5, 0x1234, "Other", "0x1234"}};
  lum_test::FrameSpec frame{1, 1};
  // All five messages go into one frame, each with its severity's name as its text.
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
    // The percent sign and two spaces come from a row of the counts table, so the same word in a
    // quoted message does not satisfy the match.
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
  // Five frames numbered 10 to 14, so that a frame's number cannot be mistaken for its position.
  // Their draws add up to 15, with the minimum 1 and the maximum 5 each reached twice.
  std::vector<lum_test::FrameSpec> frames;
  const uint32_t draws[] = {3, 1, 5, 1, 5};
  for (uint32_t i = 0; i < 5; ++i) frames.push_back({10 + i, draws[i]});
  // Ten different error texts, more than the eight that stats lists. The first one comes again two
  // frames later, to show that equal texts share a row.
  for (int i = 0; i < 10; ++i) frames[1].flows.push_back("ERROR: number " + std::to_string(i));
  frames[1].flows.push_back("note: not an error");
  frames[3].flows.push_back("ERROR: number 0");
  frames[2].khr.push_back({0, 0x9146, "GL_INVALID_VALUE in glBindBuffer"});
  frames[2].khr.push_back({4, 0x9147, "not an error type"});
  const std::string log = lum_test::FramesLog(frames);
  dir_.WriteFile("texts.bin", log);
  ToolRun r = Run({"stats", "texts.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Ties go to the earlier frame: 1 is first seen in frame 11 and 5 in frame 12, not in 13 and 14.
  EXPECT_THAT(r.out, HasSubstr("  draws                  15          1        11        3.0          5        12\n"));
  EXPECT_THAT(r.out, HasSubstr("KHR messages: 2 (1 errors)"));
  const size_t khrAt = log.find("GL_INVALID_VALUE") - 13;  // the record's id and three values
  EXPECT_THAT(r.out, HasSubstr("KHR error texts:\n             1  first at " + std::to_string(khrAt)));
  // The blank line right after the text shows that the list ends there: the second message is of
  // type 4, not an error, so it adds no row.
  EXPECT_THAT(r.out, HasSubstr(": \"GL_INVALID_VALUE in glBindBuffer\"\n\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("\"not an error type\"")));
  // Ten errors, the note and the repeated error make 12 messages, 11 of them errors. The record
  // starts one byte before its text, as only the id precedes it, and the offset is that of the
  // first occurrence.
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
  // The two left over are numbers 8 and 9, each seen once.
  EXPECT_THAT(r.out, HasSubstr("             2  with other texts\n"));
  // Version, 15 draws, 5 flushes, 5 swaps, 2 KHR messages and 12 DriverFlow messages.
  EXPECT_THAT(r.out, HasSubstr("Records: 40 top-level, in "));
}

// Adds a base log to the files of LumBinlogTool, for tests that compare it with an altered copy.
class LumBinlogDiff : public LumBinlogTool {
 protected:
  // Four frames with 2, 4, 6 and 8 draws, 20 in all, and one KHR error in the second. It returns a
  // new list at each call, so a test can change its copy and still write the unchanged one.
  static std::vector<lum_test::FrameSpec> Frames() {
    std::vector<lum_test::FrameSpec> f;
    for (uint32_t i = 1; i <= 4; ++i) f.push_back({i, 2 * i});
    f[1].khr.push_back({0, 0x9146, "GL_INVALID_ENUM"});
    return f;
  }
};

// The logs are equal in content but are two separate files. Both output forms must report
// agreement, in their text and through exit status 0.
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

// Makes one change of each sort and looks for it in its own part of the output. Exit status 1
// means the logs were read and differ.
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
  // Only frame 3 counts as differing. The changed flush reason in frame 4 and the changed severity
  // in frame 2 show up in the tables of counts, and the added frame is named separately.
  EXPECT_THAT(r.out, HasSubstr("Frames that differ: 1 of 4 (and 1 frames only in B)\n"));
  // B has 2 + 4 + 7 + 8 + 1 = 22 draws, 2 more than A's 20.
  EXPECT_THAT(r.out, HasSubstr("  DrawArrays                                 20           22  +2 (+10.0%)\n"));
  // Frame 4 loses a Swap flush but the added frame 5 brings one, so that row stays at 4 and has no
  // change. A row that starts from 0 gets a difference without a percentage.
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
  // Looks the table up by title, as its place in the list is not fixed here; the flag makes a
  // table that is absent fail the test.
  for (const auto& h : d["histograms"])
    if (h["title"] == "KHR messages by severity") {
      sawSeverity = true;
      // A label found in one log only is listed for both, with 0 for the other.
      EXPECT_EQ(h["values"], nlohmann::json::parse(R"([{"label":"High","a":1,"b":0},{"label":"Medium","a":0,"b":1}])"));
    }
  EXPECT_TRUE(sawSeverity);
}

// Status 1 already means that the logs differ, so diff reports unreadable input as 2, where the
// other subcommands use 1. The damaged log is tried in both positions.
TEST_F(LumBinlogDiff, BadInputExitsTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"diff", "log.bin", "no-such-file.bin"}, {"diff", "bad.bin", "log.bin"}, {"diff", "log.bin", "bad.bin"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("lum-binlog: "));
  }
}

// Logs with what only odd files hold: kinds the driver never writes, names
// and texts with any bytes.
class LumBinlogOddFiles : public ::testing::Test {
 protected:
  // Writes the bytes as odd.bin and puts that name after the given arguments, so callers pass only
  // the subcommand and its options. The list is taken by value because it is extended here.
  ToolRun Run(const std::string& bytes, std::vector<std::string> args) {
    dir_.WriteFile("odd.bin", bytes);
    args.push_back("odd.bin");
    return RunTool(dir_.path(), args);
  }
  // Every line of `json` output as an object; a line that is not strict
  // JSON (or not UTF-8) fails the test.
  std::vector<nlohmann::json> Records(const std::string& bytes) {
    // Requires exit 0, so use this only for logs that decode to their end. The preamble's Version
    // record comes first in the result; a test's own records start at index 1.
    ToolRun r = Run(bytes, {"json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> records;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json j;
      try {
        j = nlohmann::json::parse(line);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << " in " << line;
        // Goes on after a bad line, so one run reports all of them.
        continue;
      }
      if (j["type"] == "record") records.push_back(j);
    }
    return records;
  }
  lum_test::ScratchDir dir_;
};

// JSON keys and CSV columns must be unique within a record, or a reader would lose values.
TEST_F(LumBinlogOddFiles, RepeatedFieldNamesGetKeysOfTheirOwn) {
  BinLogBytes b(0x40);
  b.Preamble();
  // The second field already has the name that numbering would give the third, so the third must
  // move on to A#3. The two B fields show the plain case, B and B#2.
  const uint8_t thing = b.CustomKind(0xe0, "Thing", {"iA", "iA#2", "iA", "iB", "iB"});
  b.U8(thing).U32(1).U32(2).U32(3).U32(4).U32(5).End();
  const std::vector<nlohmann::json> records = Records(AsString(b));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["fields"],
            nlohmann::json::parse(R"({"A":1,"A#2":2,"A#3":3,"B":4,"B#2":5})"));
  ToolRun csv = Run(AsString(b), {"csv", "--kind", "Thing"});
  EXPECT_THAT(csv.out, ::testing::StartsWith("offset,A,A#2,A#3,B,B#2\n"));
}

// A kind defined twice with other fields, and a top-level kind that a later
// kind takes as its elements: each table has one width.
TEST_F(LumBinlogOddFiles, CsvTablesKeepOneWidth) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t one = b.CustomKind(0xe0, "Thing", {"iA"});
  b.U8(one).U32(1).End();
  const uint8_t two = b.CustomKind(0xe1, "Thing", {"iA", "sNote", "iB"});
  // A text with a comma, quotes and a newline, so rows cannot be found by splitting at line ends;
  // the output goes through the CSV parser instead.
  b.U8(two).U32(2).Str("a, \"b\"\nc").U32(3).End();
  b.U8(one).U32(4).End();
  const uint8_t leaf = b.CustomKind(0xe2, "Leaf", {"iV"});
  b.U8(leaf).U32(10).End();
  const uint8_t holder = b.CustomKind(0xe3, "Holder", {"aoLeaf", "iW"});
  b.U8(holder).U8(leaf).U32(11).End().U8(leaf).U32(12).End().U32(7).End();
  b.U8(leaf - 0).U32(0).End();  // an element where a record belongs: the file ends in an error
  const std::string bytes = AsString(b);

  // Thing goes from offset and A to offset and three fields and back, so a new table starts at
  // each change of definition. Leaf has offset and V as a record; as an element of Holder it has
  // offset, record offset, group and V.
  struct Case {
    const char* kind;
    std::vector<size_t> widths;  // of each table
    size_t rows;                 // in all tables
  } cases[] = {{"Thing", {2, 4, 2}, 3}, {"Leaf", {2, 4}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ToolRun r = Run(bytes, {"csv", "--kind", c.kind});
    // The error at the end of the file sets the status, but the rows decoded before it must still
    // be printed.
    EXPECT_EQ(r.status, 1);  // the last item
    EXPECT_TRUE(lum_test::ValidUtf8(r.out));
    const std::vector<lum_test::CsvTable> tables = lum_test::CsvTables(r.out);
    ASSERT_EQ(tables.size(), c.widths.size()) << r.out;
    size_t rows = 0;
    for (size_t t = 0; t < tables.size(); ++t) {
      EXPECT_EQ(tables[t][0].size(), c.widths[t]) << r.out;
      for (const auto& row : tables[t]) EXPECT_EQ(row.size(), tables[t][0].size()) << r.out;
      // The first row of each table is its header.
      rows += tables[t].size() - 1;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// Bytes that are not UTF-8 come out as U+10FF00 plus the byte, valid UTF-8
// that maps back to the very bytes; a real character stays itself.
TEST_F(LumBinlogOddFiles, TextsStayUtf8AndInvalidBytesStayApart) {
  // The third text is valid UTF-8, yet it is the very character that stands for byte 0xe9. Passed
  // through unchanged it would read back as that single byte, so it must be escaped as well.
  const std::vector<std::string> texts = {
      "caf\xe9",               // Latin-1: not UTF-8
      "caf\xc3\xa9",           // the same word in UTF-8
      "\xf4\x8f\xbf\xa9",      // the character that stands for the byte 0xe9
      "\xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80 \xe2\x82",  // bad second byte, surrogate, 5 bytes, cut
  };
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flow = b.Define("DriverFlow");
  for (const std::string& t : texts) b.U8(flow).Str(t).End();

  // What a reader of the output does to get the bytes back.
  auto bytesOf = [](const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
      // U+10FF00 to U+10FFFF are the four-byte sequences f4 8f, then bc to bf, then a last byte.
      // The length check comes first, so a sequence at the end of the text is not read past it.
      if (i + 3 < utf8.size() && utf8.compare(i, 2, "\xf4\x8f") == 0 && (uint8_t(utf8[i + 2]) & 0xfc) == 0xbc) {
        // The third byte holds the top two bits of the original and the fourth its low six: bf a9
        // gives 3 and 0x29, which make 0xe9.
        out += char(((uint8_t(utf8[i + 2]) & 3) << 6) | (uint8_t(utf8[i + 3]) & 0x3f));
        // With the loop's own step this passes over all four bytes.
        i += 3;
      } else {
        out += utf8[i];
      }
    }
    return out;
  };
  const std::vector<nlohmann::json> records = Records(AsString(b));
  ASSERT_EQ(records.size(), 1 + texts.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string got = records[1 + i]["fields"]["Driver Flow"];
    EXPECT_EQ(bytesOf(got), texts[i]) << i;
    seen.insert(got);
  }
  // No two of the inputs may end up as the same output.
  EXPECT_EQ(seen.size(), texts.size());
  EXPECT_EQ(records[2]["fields"]["Driver Flow"], "caf\xc3\xa9");
  EXPECT_EQ(records[1]["fields"]["Driver Flow"], "caf\xf4\x8f\xbf\xa9");

  ToolRun csv = Run(AsString(b), {"csv", "--kind", "DriverFlow"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(lum_test::ValidUtf8(csv.out));
  const std::vector<lum_test::CsvTable> tables = lum_test::CsvTables(csv.out);
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].size(), 1 + texts.size());
  // Row 0 is the header and column 0 the offset.
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(bytesOf(tables[0][1 + i][1]), texts[i]) << i;
}

// Backslashes and every control character through json, read back by a
// strict parser.
TEST_F(LumBinlogOddFiles, JsonEscapesBackslashesAndControlCharacters) {
  std::string controls;
  // Starts at 1, so NUL is not among the characters; DEL is added after the loop.
  for (int c = 1; c < 0x20; ++c) controls += char(c);
  controls += "\x7f";
  // Includes a lone backslash, backslashes next to quotes, and a backslash followed by the letter
  // n, which must not come back as a newline.
  const std::vector<std::string> texts = {"C:\\path\\to\\file", "\\", "\\\"quoted\\\"", controls,
                                          "tab\there\\n not a newline"};
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flow = b.Define("DriverFlow");
  for (const std::string& t : texts) b.U8(flow).Str(t).End();
  const std::vector<nlohmann::json> records = Records(AsString(b));
  ASSERT_EQ(records.size(), 1 + texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(records[1 + i]["fields"]["Driver Flow"], texts[i]) << i;
}

// Many JSON readers hold numbers as doubles, which cannot represent 2^53 + 1. Even the small value
// 5 is a string, so the type of a field does not depend on its value.
TEST_F(LumBinlogOddFiles, SixtyFourBitValuesAreAlwaysStrings) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t disp = b.Define("DispatchIndirect");
  for (uint64_t v : {uint64_t(5), (uint64_t(1) << 53) + 1, ~uint64_t(0)}) b.U8(disp).U64(v).U32(1).U32(2).U32(3).End();
  const std::vector<nlohmann::json> records = Records(AsString(b));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1]["fields"]["Offset"], "5");
  EXPECT_EQ(records[2]["fields"]["Offset"], "9007199254740993");
  EXPECT_EQ(records[3]["fields"]["Offset"], "18446744073709551615");
  EXPECT_EQ(records[3]["fields"]["X"], 1);  // 32-bit values stay numbers
}

// Names and texts from the file reach a terminal only escaped: no ESC, BEL
// or CR, and a newline in a text does not split a dump line.
TEST_F(LumBinlogOddFiles, NamesAndTextsReachTheTerminalEscaped) {
  BinLogBytes b(0x40);
  b.Preamble();
  // Control characters go into the names of the enumeration, its values, the kind and its fields,
  // as each is printed in a different place.
  b.CustomEnum(0xe0, "Mode\a", {"On\x1b]0;title\a", "Off\r"});
  const uint8_t evil = b.CustomKind(0xe1, "Evil\x1b[2J", {"eMode\a", "sText\r", "iN\x9b"});
  b.U8(evil).U32(0).Str("two\nlines\x1b[31m").U32(1).End();
  // The text holds U+009B as valid UTF-8 and a right-to-left override, so checking for valid
  // encoding is not enough. The literal is split because the hex escape would otherwise take in
  // the digits 31.
  b.U8(evil).U32(9).Str("\xc2\x9b" "31m \xe2\x80\xae").U32(2).End();  // no name for 9: a warning
  const std::string bytes = AsString(b);
  // The csv run asks for a kind that the file does not define, which puts its message on standard
  // error under the same checks.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"dump"}, {"schema"}, {"stats"}, {"check"}, {"csv", "--kind", "None"}}) {
    SCOPED_TRACE(args[0]);
    ToolRun r = Run(bytes, args);
    EXPECT_THAT(r.err, Not(HasSubstr("lum-binlog: odd.bin: error")));
    for (const std::string* text : {&r.out, &r.err}) {
      EXPECT_TRUE(lum_test::ValidUtf8(*text));
      // The bytes are taken as unsigned; with a signed char those of multi-byte characters would
      // be negative and fail the comparison.
      for (unsigned char c : *text) EXPECT_TRUE(c >= 0x20 || c == '\n') << "byte " << int(c) << " in\n" << *text;
      EXPECT_EQ(text->find("\xc2\x9b"), std::string::npos);      // C1 CSI
      EXPECT_EQ(text->find("\xe2\x80\xae"), std::string::npos);  // right-to-left override
    }
    if (args[0] == "dump") {
      std::istringstream lines(r.out);
      // Each line must begin with an offset. A raw newline in the text would leave a line
      // beginning with its second half.
      for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.substr(0, 2), "0x") << line;
      EXPECT_THAT(r.out, HasSubstr("Evil\\x1b[2J  Mode\\x07=On\\x1b]0;title\\x07, Text\\r=\"two\\nlines\\x1b[31m\""));
    }
    // The value 9 has no name in the enumeration, which leads to a warning that quotes the stored
    // field name and the kind, both escaped.
    if (args[0] == "dump" || args[0] == "check") EXPECT_THAT(r.err, HasSubstr("\"eMode\\x07\" in \"Evil\\x1b[2J\""));
  }
}

// Files of other formats are named as such (exit 1), with what they start with.
TEST_F(LumBinlogOddFiles, FilesThatAreNotLogs) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61";
  // The literal is split after the first byte because E is a hex digit and would join the escape.
  static const char kElf[] = "\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0\x01\0\0\0";
  // The arrays contain zero bytes, so the strings are built from the array size, less the
  // terminator, and not by searching for the first NUL.
  const std::string png(kPng, sizeof kPng - 1), elf(kElf, sizeof kElf - 1);
  const std::string text = "Hello, world.\nThis is a text file, not a log.\n";
  for (const std::string* file : {&png, &elf, &text}) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"dump"}, {"json"}, {"stats"}, {"check"}, {"schema"}, {"report", "-o", "r.html"}}) {
      SCOPED_TRACE(args[0] + " of " + file->substr(0, 4));
      ToolRun r = Run(*file, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, HasSubstr("error at 0 (0x0): not a binary log"));
      // The text file shows the whole form: the first 24 bytes in quotes, with the newline
      // escaped, then dots because the file goes on.
      EXPECT_THAT(r.err, HasSubstr(file == &text ? "starts with \"Hello, world.\\nThis is a \"..." : "starts with \""));
    }
  }
}

// The outputs' own number formatters, at every change of length.
TEST(LumBinlogOutput, NumbersAtEveryLength) {
  std::vector<uint64_t> values = {0, 1, 9, 10, 99, 100, 0xffffffffull, 0x100000000ull, ~uint64_t(0)};
  // Stops at 10^18: the last step gives 10^19, which still fits in 64 bits and ends the loop,
  // while one more would wrap around. The change from 19 to 20 digits is therefore added by hand
  // below.
  for (uint64_t p = 10; p <= 1000000000000000000ull; p *= 10) values.insert(values.end(), {p - 1, p, p + 1});
  values.insert(values.end(), {9999999999999999999ull, 10000000000000000000ull, 0x0123456789abcdefull,
                                0xfedcba9876543210ull, 0x7ffc3e5141e4ull, 0xa0b0c0d, 0x9f});
  // Powers of two and the values just below them reach each hex length, from one digit to sixteen.
  for (int bit = 0; bit < 64; ++bit) values.insert(values.end(), {uint64_t(1) << bit, (uint64_t(1) << bit) - 1});
  for (uint64_t v : values) {
    // No file is given; the result is read back from the buffer.
    lumlog::Output out(nullptr);
    out.Number(v);
    out.Put(' ');
    out.Hex(v);
    char hex[24];
    snprintf(hex, sizeof hex, "%#llx", static_cast<unsigned long long>(v));
    // For zero, printf's # flag leaves out the 0x prefix, whereas the tool prints 0x0.
    EXPECT_EQ(std::string(out.buf().data(), out.buf().size()), std::to_string(v) + " " + (v ? hex : "0x0"));
  }
}

}  // namespace
