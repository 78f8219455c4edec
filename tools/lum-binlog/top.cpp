// top: a live terminal view of a log being written, like top(1). It follows
// the file (FollowingReader), redraws once a second and on a resize, and puts
// the terminal back as it found it (modes, screen, cursor) on q, Ctrl-C or
// SIGTERM.
#include <poll.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/lum-binlog/display.h"
#include "tools/lum-binlog/follow.h"
#include "tools/lum-binlog/lum_binlog.h"
#include "tools/lum-binlog/logs.h"
#include "tools/lum-binlog/output.h"
#include "tools/lum-binlog/pipeline.h"
#include "tools/lum-binlog/summary.h"

namespace lumlog {
namespace {

using Clock = std::chrono::steady_clock;

// The handler only sets this flag, which Poll reads and clears. volatile sig_atomic_t is the kind
// of object that a signal handler may write while the main code reads it.
volatile sig_atomic_t g_resized = 0;
void OnResize(int) { g_resized = 1; }

// The terminal in the state top draws in: no echo, keys one at a time, the
// alternate screen, no cursor. The destructor restores all of it.
class Terminal {
 public:
  // entered_ is set only once the new modes are in force, so after either failure the destructor
  // leaves the terminal alone.
  bool Enter() {
    if (tcgetattr(0, &saved_) != 0) return false;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // ISIG stays: Ctrl-C is SIGINT
    // With both at zero a read returns at once, even with no bytes, so the read in Poll cannot
    // block.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSAFLUSH, &raw) != 0) return false;
    entered_ = true;
    // Switches to the alternate screen before clearing, so the text of the user's shell stays
    // untouched on the main one.
    Write("\x1b[?1049h\x1b[?25l\x1b[2J");
    return true;
  }
  ~Terminal() {
    if (!entered_) return;
    // Undoes Enter in reverse. The flush in the next call also drops keys typed but not yet read,
    // which would otherwise reach the shell.
    Write("\x1b[?25h\x1b[?1049l");
    tcsetattr(0, TCSAFLUSH, &saved_);
  }
  static void Write(std::string_view s) {
    // write may take only part of the text, so the loop sends the rest. An interrupted call is
    // tried again; after another error the remainder is dropped.
    while (!s.empty()) {
      ssize_t n = write(1, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      s.remove_prefix(size_t(n));
    }
  }
  static void Size(unsigned* rows, unsigned* cols) {
    winsize ws{};
    // A terminal may report a size of zero. The fallback of 24 by 80 keeps Draw from cutting every
    // line to nothing.
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
      *rows = ws.ws_row;
      *cols = ws.ws_col;
    } else {
      *rows = 24;
      *cols = 80;
    }
  }

 private:
  termios saved_{};
  bool entered_ = false;
};

class Top {
 public:
  explicit Top(std::string path) : path_(std::move(path)) {}

  void Add(const Item& item, const Reader& reader) {
    if (item.type == Item::kDiagnostic) {
      const Diagnostic& d = *item.diagnostic;
      lastDiagnostic_ = fmt::format("{} at {}: {}", d.level == Diagnostic::kError ? "error" : "warning",
                                    OffsetText(d.offset), d.message);
    }
    // Summary decides what closes a frame; comparing its count before and after shows whether this
    // item did. Frames read before CaughtUp are not timed, so a backlog read in a burst does not
    // inflate the rate.
    const uint64_t before = summary_.frames();
    summary_.Add(item);
    if (summary_.frames() != before && live_) recent_.push_back({Clock::now(), summary_.lastFrame()});
    position_ = reader.position();
    // Keeps keys and redraws working during a long run of items without a wait, at item 256, 512
    // and so on. The result can be ignored because quit_ is kept, and RunTop's callback asks for
    // it after each Add.
    if ((++items_ & 255) == 0) Poll(0);
  }
  // The reader is at the end of the data: from now on frames arrive live.
  void CaughtUp() {
    live_ = true;
  }
  void Ended(const Reader& reader) {
    ended_ = true;
    position_ = reader.position();
    // A reader that both failed and is truncated gets the truncation text. Draw shows state_ only
    // once ended_ is set.
    if (reader.failed() && !reader.truncated()) state_ = "stopped at an error (see below); q quits";
    else if (reader.truncated()) state_ = "the file ends inside a record; q quits";
    else state_ = "stopped; q quits";
  }

  // Handles keys and resizes, redraws when a second has passed; waits up to
  // `ms` for a key. False once the user asked to quit.
  bool Poll(int ms) {
    // A signal also ends the wait early, with -1, so a resize or a stop request is handled below
    // without waiting out `ms`.
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
      char keys[64];
      ssize_t n = read(0, keys, sizeof keys);
      for (ssize_t i = 0; i < n; ++i)
        if (keys[i] == 'q' || keys[i] == 'Q') quit_ = true;
    }
    if (StopRequested()) quit_ = true;
    if (quit_) return false;
    const bool resized = g_resized != 0;
    // Cleared before drawing, so a resize that arrives during Draw sets it again and gets its own
    // redraw.
    g_resized = 0;
    if (resized || Clock::now() - lastDraw_ >= std::chrono::seconds(1)) Draw(resized);
    return true;
  }
  bool quit() const { return quit_; }

 private:
  // `at` is the time this tool saw the frame close, not a time from the log. Entries are appended
  // in time order, so the oldest is in front.
  struct FrameAt {
    Clock::time_point at;
    Summary::Point sums;
  };

  void Draw(bool clear) {
    // Frames older than one second are dropped first, so the number left is itself the rate: 60
    // entries mean 60 frames per second.
    lastDraw_ = Clock::now();
    while (!recent_.empty() && lastDraw_ - recent_.front().at > std::chrono::seconds(1)) recent_.pop_front();
    unsigned rows, cols;
    Terminal::Size(&rows, &cols);
    std::vector<std::string> lines;
    auto line = [&](std::string s) { lines.push_back(std::move(s)); };

    line(fmt::format("lum-binlog top  {}", Printable(path_)));
    const uint64_t frames = summary_.frames();
    std::string fps = !live_ ? "reading what the file holds so far..."
                             : fmt::format("{} frames per second", recent_.size());
    line(fmt::format("Frames {}  (last: number {})   {}   {} bytes read", frames, summary_.lastFrameNumber(), fps,
                     position_));
    line("");
    line(fmt::format("  {:<12} {:>12} {:>20} {:>14}", "per frame", "last frame", "mean of last second",
                     "mean of all"));
    for (size_t i = 0; i < Summary::kCounters; ++i) {
      std::string second = "-";
      // The dash also avoids a division by zero when no frame closed in the last second. Three
      // frames with sums 10, 20 and 30 show 20.0.
      if (!recent_.empty()) {
        uint64_t sum = 0;
        for (const FrameAt& f : recent_) sum += f.sums.sums[i];
        second = fmt::format("{:.1f}", double(sum) / double(recent_.size()));
      }
      std::string all = frames ? fmt::format("{:.1f}", double(summary_.totals()[i]) / double(frames)) : "-";
      std::string last = frames ? std::to_string(summary_.lastFrame().sums[i]) : "-";
      line(fmt::format("  {:<12} {:>12} {:>20} {:>14}", Summary::kCounterNames[i], last, second, all));
    }
    line("");
    Shares(lines, "Flush reasons", summary_.flushReasons(), cols);
    Shares(lines, "Render modes", summary_.renderModes(), cols);
    Shares(lines, "Mode reasons", summary_.renderModeReasons(), cols);
    line("");
    const auto& khr = summary_.lastKhrError();
    line(khr.text.empty() ? "Last KHR error:        none"
                          : fmt::format("Last KHR error:        at {}: {}", OffsetText(khr.offset), Printable(khr.text)));
    const auto& flow = summary_.lastDriverFlowError();
    line(flow.text.empty() ? "Last DriverFlow ERROR: none"
                           : fmt::format("Last DriverFlow ERROR: at {}: {}", OffsetText(flow.offset),
                                         Printable(flow.text)));
    if (!lastDiagnostic_.empty()) line("Reader: " + Printable(lastDiagnostic_));
    line("");
    line(ended_ ? state_ : "following the file; q quits");

    // An ordinary redraw overwrites in place from the top left corner, which avoids a blank flash;
    // only a resize clears everything. The erase codes after each line and at the end remove
    // leftovers of longer, earlier text.
    std::string screen = clear ? "\x1b[2J\x1b[H" : "\x1b[H";
    for (size_t i = 0; i < lines.size() && i < rows; ++i) {
      std::string& l = lines[i];
      // A line wider than the screen would wrap and push the following ones down.
      if (l.size() > cols) l.resize(cols);
      screen += l;
      screen += "\x1b[K";
      // No line break follows the last line, since one on the bottom row would scroll the screen.
      if (i + 1 < rows && i + 1 < lines.size()) screen += "\r\n";
    }
    screen += "\x1b[J";
    Terminal::Write(screen);
  }

  // One line of a histogram: each value's share, the largest first, as many
  // as the width holds.
  static void Shares(std::vector<std::string>& lines, const char* title, const Histogram& h, unsigned cols) {
    std::string l = fmt::format("{:<22} ", std::string(title) + ":");
    if (h.total == 0) {
      lines.push_back(l + "none");
      return;
    }
    const std::map<uint64_t, uint64_t> all = h.Counts();
    std::vector<std::pair<uint64_t, uint64_t>> rows(all.begin(), all.end());
    // The map yields values in ascending order and the sort is stable, so equal counts keep that
    // order and do not swap places between redraws.
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string part = fmt::format("{} {:.0f}%  ", Printable(h.Label(rows[i].first)),
                                     100.0 * double(rows[i].second) / double(h.total));
      // The first value is added even when it is too wide, so the line is never just a title and
      // dots; Draw cuts it to the width.
      if (l.size() + part.size() > cols && i > 0) {
        l += "...";
        break;
      }
      l += part;
    }
    lines.push_back(l);
  }

  std::string path_;
  Summary summary_;
  std::deque<FrameAt> recent_;  // frames closed within the last second
  bool live_ = false;
  bool ended_ = false;
  bool quit_ = false;
  std::string state_;
  std::string lastDiagnostic_;
  uint64_t position_ = 0;
  uint64_t items_ = 0;
  Clock::time_point lastDraw_{};
};

}  // namespace

// Returns 0 after the user quits, 1 when there is no log or it cannot be opened, and 2 when the
// terminal is unsuitable.
int RunTop(const std::string& path) {
  if (!isatty(0) || !isatty(1)) {
    fprintf(stderr, "lum-binlog: top needs a terminal on standard input and output (for a pipe: stats --follow)\n");
    return 2;
  }
  // A directory: its newest log, then the next one as it appears.
  struct stat st {};
  const bool isDir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string current = isDir ? NewestLog(path) : path;
  if (current.empty()) {
    fprintf(stderr, "lum-binlog: %s holds no log (files lum_bin_log_*.bin)\n", Visible(path).c_str());
    return 1;
  }
  ReadOptions options;
  options.follow = true;
  options.diagnostics = false;  // shown on the screen
  // Opened before the terminal is switched, so a failure here leaves the user's screen as it was.
  auto pipe = std::make_unique<Pipeline>(current, options);
  if (!pipe->ok()) return 1;
  struct sigaction sa = {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);

  // Lives outside the loop, so the screen stays in place from one log to the next, and its
  // destructor restores the terminal on each return below.
  Terminal term;
  if (!term.Enter()) {
    fprintf(stderr, "lum-binlog: cannot set up the terminal: %s\n", strerror(errno));
    return 2;
  }
  for (;;) {
    // A new Top for each log, so counts and means start again from zero.
    Top top(current);
    // A newer log in the directory, looked for once a second.
    std::string next;
    Clock::time_point looked = Clock::now();
    // Besides answering, this stores the name in `next`, which the code after RunUntil uses to
    // tell a newer log from a quit.
    auto newer = [&] {
      if (!isDir || Clock::now() - looked < std::chrono::seconds(1)) return false;
      looked = Clock::now();
      const std::string newest = NewestLog(path);
      if (newest.empty() || newest == current) return false;
      next = newest;
      return true;
    };
    Follower& follower = *pipe->follower();
    // Both hooks refer to locals of this turn of the loop, so they are set anew for each pipeline.
    follower.beforeWait = [&top] { top.CaughtUp(); };
    // Poll comes first, so a quit skips the directory lookup.
    follower.pause = [&](int ms) { return top.Poll(ms) && !newer(); };
    Reader& reader = pipe->reader();
    pipe->RunUntil([&](const Item& item) {
      top.Add(item, reader);
      return top.quit();
    });
    if (!top.quit() && next.empty()) {
      // The log ended (an error, or a pipe): keep it on screen until q.
      top.Ended(reader);
      while (top.Poll(200) && !newer()) {
      }
    }
    // A quit wins over a newer log found at the same time.
    if (top.quit() || next.empty()) break;
    current = next;
    pipe = std::make_unique<Pipeline>(current, options);
    if (!pipe->ok()) return 1;
  }
  return 0;
}

}  // namespace lumlog
