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
  if (DIR* dir = opendir("data/misc/gpu")) {
    while (dirent* entry = readdir(dir)) {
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
  FILE* pipe = popen((std::string(LUM_BINLOG_TOOL) + " json '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return records;
  std::string line;
  for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    nlohmann::json item = nlohmann::json::parse(line, nullptr, false);
    if (!item.is_discarded() && item.value("type", "") == "record") records.push_back(item);
    line.clear();
  }
  EXPECT_EQ(pclose(pipe), 0) << "the reader refused " << path;
  return records;
}

}  // namespace lum_host_test
