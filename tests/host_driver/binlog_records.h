// The binary logs of a staged device root, decoded by the reader tool.
#pragma once

#include <dirent.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lum_host_test {

// The names of the logs in data/misc/gpu of the current directory.
inline std::vector<std::string> BinaryLogs() {
  std::vector<std::string> names;
  // A root without the directory gives an empty list, so callers check the count before they take
  // logs[0].
  if (DIR* dir = opendir("data/misc/gpu")) {
    while (dirent* entry = readdir(dir)) {
      // rfind from position 0 can match only at the start, which makes it a prefix test. Names
      // keep readdir's order, which is not sorted.
      if (std::string(entry->d_name).rfind("lum_bin_log_", 0) == 0) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// The records of a log, decoded by the reader tool (JSON Lines); the
// reader must accept the file.
inline std::vector<nlohmann::json> DecodedRecords(const std::string& path) {
  std::vector<nlohmann::json> records;
  // The shell sees the path in single quotes, so it must hold none itself.
  FILE* pipe = popen((std::string(LUM_BINLOG_TOOL) + " json '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return records;
  std::string line;
  // c stays an int so that EOF differs from the byte 0xff.
  for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // With exceptions off, a line that is not JSON comes back discarded and is skipped.
    nlohmann::json item = nlohmann::json::parse(line, nullptr, false);
    if (!item.is_discarded() && item.value("type", "") == "record") records.push_back(item);
    line.clear();
  }
  // EXPECT, as ASSERT cannot be used in a function that returns a value; the records read so far
  // are still returned.
  EXPECT_EQ(pclose(pipe), 0) << "the reader refused " << path;
  return records;
}

inline std::string Int(const nlohmann::json& value) { return std::to_string(value.get<long long>()); }

// A bucket in one line, then its bins one a line.
struct BucketView {
  std::string summary;
  std::vector<std::string> bins;
};

// Views keep the log's order, so buckets[0] is the first "Bucket" record.
inline std::vector<BucketView> Buckets(const std::vector<nlohmann::json>& records) {
  std::vector<BucketView> buckets;
  for (const nlohmann::json& record : records) {
    // On a const json, operator[] adds no missing key, so each record must have "kind".
    if (record["kind"] != "Bucket") continue;
    const nlohmann::json& f = record["fields"];
    BucketView view;
    // Tests compare this text whole, so its words and order must match theirs.
    view.summary = std::string(f["Render Mode"]) + "/" + std::string(f["Render Mode Reason"]) + " " +
                   Int(f["Surface Width"]) + "x" + Int(f["Surface Height"]) + " bins " +
                   Int(f["Surface Bin Width"]) + "x" + Int(f["Surface Bin Height"]) + " grid " +
                   Int(f["Number of Bins X"]) + "x" + Int(f["Number of Bins Y"]) + " groups " +
                   Int(f["Number of Bin Groups"]) + " load " + Int(f["Surface Attachments Bin Load Mask"]) +
                   " store " + Int(f["Surface Attachments Bin Store Mask"]) + " draws " +
                   Int(f["Accumulated Draws"]) + " instances " + Int(f["Accumulated Instances"]) + " vertices " +
                   Int(f["Accumulated Vertices"]) + " surfaces " + Int(f["BucketSurface"].size());
    for (const nlohmann::json& bin : f["BucketBinInfo"]) {
      const nlohmann::json& b = bin["fields"];
      // The position is column then row, but the scissor is top, left, bottom, right: "at 1,0
      // 0,640,368,1280" covers rows 0 to 368 and columns 640 to 1280.
      view.bins.push_back("group " + Int(b["Bin groupId"]) + " at " + Int(b["Bin X"]) + "," + Int(b["Bin Y"]) +
                          " " + Int(b["Bin Scissor Top"]) + "," + Int(b["Bin Scissor Left"]) + "," +
                          Int(b["Bin Scissor Bottom"]) + "," + Int(b["Bin Scissor Right"]) + " load " +
                          Int(b["Bin Load"]) + " store " + Int(b["Bin Store"]));
    }
    buckets.push_back(view);
  }
  return buckets;
}

}  // namespace lum_host_test
