// The report in a real headless browser (Debian's chromium): running it on
// a page, and counting a screenshot's pixels.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/lum-binlog/tool_support.h"

namespace lum_test {

inline const char kChromium[] = "/usr/bin/chromium";

// Runs chromium on `page` with `mode` (--dump-dom or --screenshot=...);
// returns its standard output.
inline std::string Chromium(const std::string& dir, const std::string& mode, const std::string& page) {
  // (Not with a test root's libraries: tests run by lum-run have them first.)
  std::string cmd = std::string("env -u LD_LIBRARY_PATH timeout 120 ") + kChromium +
                    " --headless --disable-gpu --disable-quic --no-first-run"
                    " --disable-background-networking --disable-component-update --disable-sync"
                    " --hide-scrollbars --window-size=1400,2600"
                    " --user-data-dir=" + dir + "/profile-" + std::to_string(rand());
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (geteuid() == 0) cmd += " --no-sandbox";
  cmd += " " + mode + " file://" + page + " > " + dir + "/chromium.out 2> " + dir + "/chromium.err";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << lum_test::ReadAll(dir + "/chromium.err");
  return lum_test::ReadAll(dir + "/chromium.out");
}

// Counts the pixels close to a colour.
inline size_t PixelsNear(const std::string& png, uint8_t r, uint8_t g, uint8_t b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return 0;
  size_t n = 0;
  for (size_t i = 0; i + 2 < px.size(); i += 3)
    n += std::abs(px[i] - r) < 24 && std::abs(px[i + 1] - g) < 24 && std::abs(px[i + 2] - b) < 24;
  return n;
}

#define LUM_NEED_CHROMIUM()                                                                  \
  do {                                                                                       \
    if (access(kChromium, X_OK) != 0) {                                                      \
      if (getenv("LUM_REQUIRE_CHROMIUM")) FAIL() << kChromium << " is missing, and this run requires it"; \
      GTEST_SKIP() << kChromium << " is not installed (apt-get install chromium): the report is not " \
                   << "tried in a browser";                                                  \
    }                                                                                        \
  } while (0)

// What the report's frame view left in the DOM of a log's pane: its passes' modes and
// reasons in order, and its grids' bin counts.
struct Pane {
  std::string held;
  std::vector<std::string> modes, reasons;
  std::vector<std::string> bins;  // data-bins of each grid
};
inline Pane PaneOf(const std::string& dom, int run) {
  Pane p;
  const std::string start = "class=\"pane\" data-run=\"" + std::to_string(run) + "\"";
  size_t at = dom.find(start);
  if (at == std::string::npos) return p;
  size_t end = dom.find("class=\"pane\" data-run=", at + start.size());
  const std::string pane = dom.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::smatch m;
  if (std::regex_search(pane, m, std::regex("data-held=\"(\\d)\""))) p.held = m[1];
  const std::regex pass("data-pass=\"\\d+\" data-mode=\"([^\"]*)\" data-reason=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(pane.begin(), pane.end(), pass); it != std::sregex_iterator(); ++it)
    p.modes.push_back((*it)[1]), p.reasons.push_back((*it)[2]);
  const std::regex bins("data-bins=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(pane.begin(), pane.end(), bins); it != std::sregex_iterator(); ++it)
    p.bins.push_back((*it)[1]);
  return p;
}

}  // namespace lum_test
