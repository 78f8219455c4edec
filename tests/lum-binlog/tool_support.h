// Runs the built lum-binlog and captures what it prints, and writes the
// sample log the tool tests read.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bin_log_bytes.h"

namespace lum_test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
  long maxRssKiB = 0;  // the tool's peak resident memory (getrusage)
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Starts the tool with `args` in `dir`, stdout and stderr going to files
// (named with `tag`, for runs at the same time), stdin read from the file
// `input` when given (read(2), not mapped); FinishTool waits for it and
// reads them.
inline pid_t StartTool(const std::string& dir, const std::vector<std::string>& args, const std::string& tag = "",
                       const std::string& input = "") {
  const std::string outPath = dir + "/.stdout" + tag, errPath = dir + "/.stderr" + tag;
  pid_t pid = fork();
  if (pid == 0) {
    if (!input.empty() && !freopen(input.c_str(), "r", stdin)) _exit(127);
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    static char tool[] = LUM_BINLOG_TOOL;
    argv.push_back(tool);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool, argv.data());
    _exit(127);
  }
  return pid;
}

inline ToolRun FinishTool(const std::string& dir, pid_t pid, const std::string& tag = "") {
  ToolRun r;
  const std::string outPath = dir + "/.stdout" + tag, errPath = dir + "/.stderr" + tag;
  int wstatus = 0;
  struct rusage usage {};
  wait4(pid, &wstatus, 0, &usage);
  r.maxRssKiB = usage.ru_maxrss;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  return r;
}

// Runs the tool with `args` in `dir`; stdout and stderr go through files,
// stdin comes from the file `input` when given.
inline ToolRun RunTool(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "") {
  return FinishTool(dir, StartTool(dir, args, "", input));
}

// How far process `pid` has read `name`: the positions of its descriptors
// 3 to 15 open on a path holding `name`, from /proc.
inline std::vector<long long> ReadPositions(pid_t pid, const std::string& name) {
  std::vector<long long> positions;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int fd = 3; fd < 16; ++fd) {
    char target[4096];
    const ssize_t n = readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, size_t(n)).find(name) == std::string::npos) continue;
    std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
    std::string key;
    long long pos = -1;
    while (info >> key)
      if (key == "pos:" && info >> pos) break;
    positions.push_back(pos);
  }
  return positions;
}

// Waits until process `pid` has read `name` up to `size` bytes (its
// descriptor's position, from /proc): it is then waiting for more.
inline bool WaitUntilRead(pid_t pid, const std::string& name, off_t size) {
  for (int i = 0; i < 400; ++i) {
    for (long long pos : ReadPositions(pid, name)) {
      if (pos == size) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

inline std::string AsString(const BinLogBytes& b) { return std::string(b.bytes().begin(), b.bytes().end()); }

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF), checked from the encoding's own rules.
inline bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (0xff >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3f);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

// CSV text as tables: an empty line ends a table; cells may be quoted, with
// "" for a quote and newlines inside.
using CsvTable = std::vector<std::vector<std::string>>;
inline std::vector<CsvTable> CsvTables(const std::string& text) {
  std::vector<CsvTable> tables(1);
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
      any = true;
    } else if (c == '\n') {
      if (!any && cell.empty()) {
        if (!tables.back().empty()) tables.emplace_back();
        continue;
      }
      row.push_back(cell);
      tables.back().push_back(row);
      row.clear();
      cell.clear();
      any = false;
    } else {
      cell += c;
      any = true;
    }
  }
  if (tables.back().empty()) tables.pop_back();
  return tables;
}

// A small log with frames, a bucket with surfaces and two bin groups,
// flushes, a KHR error and a DriverFlow error.
inline std::string SampleLog() {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t bin = b.Define("BucketBinInfo");
  const uint8_t surf = b.Define("BucketSurface");
  const uint8_t bucket = b.Define("Bucket");
  const uint8_t flush = b.Define("Flush");
  const uint8_t swap = b.Define("Swap");
  const uint8_t end = b.Define("EndFrame");
  const uint8_t draw = b.Define("DrawArrays");
  const uint8_t khr = b.Define("KHRDebug");
  const uint8_t flow = b.Define("DriverFlow");
  const uint8_t bend = b.Define("BucketEnd");
  for (uint32_t frame = 1; frame <= 2; ++frame) {
    for (uint32_t i = 0; i < frame * 2; ++i) b.U8(draw).U32(4).U32(0).U32(3).U32(1).End();
    b.U8(bend).U32(frame).U64(0xfb0).U32(2).U32(3).End();
    // Id, multiview pass, render mode, its reason, bin groups, then the
    // surface sizes and bin counts, the framebuffer, and 16 more values.
    b.U8(bucket).U32(frame).U32(0).U32(frame == 1 ? 2 : 0).U32(1).U32(2);
    for (uint32_t v = 0; v < 6; ++v) b.U32(64);
    b.U64(0xfb0);
    for (uint32_t v = 0; v < 16; ++v) b.U32(v);
    b.U8(surf).Str("color").U32(0).U64(0x7f001000).U32(1).U32(4096).U32(32).End();
    b.U8(surf).Str("depth").U32(1).U64(0x7f002000).U32(2).U32(4096).U32(32).End();
    for (uint32_t g = 0; g < 2; ++g) {
      b.U8(bin).U32(g).U32(g).U32(0).U32(0).U32(0).U32(32).U32(32).U32(1).U32(0).End();
      b.End();
    }
    b.End();
    b.U8(flush).U32(frame == 1 ? 1 : 14).End();
    if (frame == 2) {
      b.U8(khr).U32(0).U32(0).U32(0x9146).Str("GL_INVALID_ENUM, said \"x\"").End();
      b.U8(flow).Str("ERROR: Attempted to log a Bucket Binning Config but ran out of space in buffer").End();
    }
    b.U8(swap).U32(frame).End();
    b.U8(end).U32(frame).End();
  }
  return std::string(b.bytes().begin(), b.bytes().end());
}

// A log of frames from a description, for the summaries: each frame's
// number, draws, flush reason, DriverFlow lines and KHR messages.
struct KhrMessage {
  uint32_t type = 0;  // LumKhrDebugType
  uint32_t severity = 0x9146;
  std::string text;
};
struct FrameSpec {
  uint32_t number = 0;
  uint32_t draws = 0;
  uint32_t flushReason = 1;  // Swap
  std::vector<std::string> flows;
  std::vector<KhrMessage> khr;
};

inline std::string FramesLog(const std::vector<FrameSpec>& frames) {
  BinLogBytes b(0x40);
  b.Preamble();
  const uint8_t flush = b.Define("Flush");
  const uint8_t swap = b.Define("Swap");
  const uint8_t draw = b.Define("DrawArrays");
  const uint8_t khr = b.Define("KHRDebug");
  const uint8_t flow = b.Define("DriverFlow");
  for (const FrameSpec& f : frames) {
    for (uint32_t i = 0; i < f.draws; ++i) b.U8(draw).U32(4).U32(0).U32(3).U32(1).End();
    for (const KhrMessage& m : f.khr) b.U8(khr).U32(0).U32(m.type).U32(m.severity).Str(m.text).End();
    for (const std::string& t : f.flows) b.U8(flow).Str(t).End();
    b.U8(flush).U32(f.flushReason).End();
    b.U8(swap).U32(f.number).End();
  }
  return std::string(b.bytes().begin(), b.bytes().end());
}

}  // namespace lum_test
