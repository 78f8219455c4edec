// lum-run: runs an unmodified EGL (and GLES) program through the library's
// host test flavour and a driver, in a device root of its own.
//
// Exit status: the program's own (128 + N when signal N ended it); 126 or
// 127 when it cannot be started; 1 when the run cannot be set up; 2 on bad
// usage.
//
// The library says nothing when its driver fails, so when the program fails
// lum-run asks lum-driver-check afterwards, in the run's own setting, and
// gives its diagnosis in a line. Afterwards, not first: a run that succeeds
// pays nothing, and the driver is not loaded an extra time (its
// constructors, its files) in every run.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/lum-run/stage.h"

namespace lumrun {
namespace {

constexpr char kLibrary[] = "libLUMEGL_talven_testing.so";
constexpr char kDriverFile[] = "libLUMGLESv2_talven.so";
constexpr char kShippedLibrary[] = "libLUMEGL_talven.so";
constexpr char kPlatformEglFile[] = "platform/egl/libEGL.so.1";
// Long enough for a driver's "InitLum"; a hang ends the check, not the run.
constexpr char kCheckTimeout[] = "10";
// The checker's JSON report: a driver of thousands of imports stays well under it.
constexpr size_t kMaxReportBytes = 16 << 20;

// This text is the format string of a printf call, with one %s for the install library directory.
// A literal percent sign added here has to be doubled.
const char kUsage[] = R"(Usage: lum-run [--driver DRIVER.so] [--root DIR] [--binlog] [--] PROGRAM [ARGS...]

Runs PROGRAM, unmodified, through the library and DRIVER at the library's
fixed driver path, on this host, with a platform libEGL.so.1 in front of the
library as a device has.

It makes a device root for the library's test flavour
(libLUMEGL_talven_testing.so, which looks up every fixed device path under
the current directory) and stages there
  vendor/lib64/egl/libLUMGLESv2_talven.so   a link to DRIVER
  lib/libEGL.so.1                           a link to the platform libEGL (what
                                            the program loads): every EGL 1.5
                                            function, the library's own
                                            forwarded to it, the rest through
                                            its eglGetProcAddress
  lib/libLUMEGL_talven.so                   a link to the test flavour (what
                                            the platform libEGL and the driver
                                            load)
  lib/libGLESv2.so.2                        a link to the driver, when it
                                            exports glDrawArrays (a GLES driver)
  lib/libEGL.so, lib/libGLESv2.so           the same, for programs that load
                                            the unversioned names
  data/misc/gpu/                            where the library writes its logs
and runs PROGRAM with the root as its current directory and lib/ first on
LD_LIBRARY_PATH. Give PROGRAM's file arguments as absolute paths.

Afterwards it names the logs the program wrote in data/misc/gpu/ and the
lum-binlog command that reads them, on standard error. When the program
failed (a status other than 0, or a signal), it checks the driver with
lum-driver-check in the same root, and when the driver has a problem
(refused by the dynamic linker, "InitLum" missing, failed, crashed,
exited or hung) it says why in one line, or, for a driver the library would
use, names the first function a client calls first that the driver leaves
null (the checker's warning), and names the lum-driver-check command that
gives the whole report. With nothing to say it says nothing.

Options:
  --driver DRIVER.so  the driver (default: the host driver of the build tree)
  --root DIR          use DIR as the device root (made if missing, kept
                      afterwards); default: a scratch directory under $TMPDIR
                      or /tmp, removed afterwards unless logs are in it
  --binlog            switch binary logging on (debug.lum.binlog=1 in the
                      root's data/local.prop, the host's stand-in for the
                      system properties)
  -h, --help          this text

Where it finds the library, from where lum-run itself is:
  in a build tree (BUILD/tools/lum-run/lum-run, with BUILD/CMakeCache.txt)
    library     BUILD/libLUMEGL_talven_testing.so
    libEGL      BUILD/platform/egl/libEGL.so.1
    driver      BUILD/host-driver/libLUMGLESv2_talven.so, unless --driver
    lum-binlog  BUILD/tools/lum-binlog/lum-binlog
    lum-driver-check  BUILD/tools/lum-driver-check/lum-driver-check
  in an install prefix (PREFIX/bin/lum-run)
    library     PREFIX/%s/libLUMEGL_talven_testing.so, from the host test
                flavour's install component (never the shipped library)
    libEGL      PREFIX/%s/lumegl/libEGL.so.1, from the same component
    driver      none by default: give --driver
    lum-binlog  PREFIX/bin/lum-binlog
    lum-driver-check  PREFIX/bin/lum-driver-check

Exit status: the program's own (128 + N when signal N ended it), 127 when it
is not found, 126 when it cannot be run; 1 when the run cannot be set up (a
missing library or driver, a root that cannot be made), 2 on bad usage.

Examples:
  lum-run -- eglinfo
  lum-run --binlog -- es2gears_x11
  lum-run --driver ./libLUMGLESv2_talven.so --root /tmp/dev --binlog -- ./my_client /tmp/out.png
A driver that does not load, or has no InitLum, leaves every EGL call with the
library's fallback (eglGetError gives 0x3001); one whose InitLum fails leaves
the loading call with its fallback and every later call with the slots it
filled. When the program then fails, lum-run says why:
  lum-run: driver problem: "InitLum" is missing
  lum-run: the whole report: .../lum-driver-check --library .../libLUMEGL_talven.so /.../driver.so
)";

// It leaves through exit, which does not run the destructors of the callers' locals, so whatever
// must be undone, such as a scratch root, has to be undone before the call. Status 2 stands for
// bad usage and adds the pointer to --help.
[[noreturn]] void Die(int status, const std::string& message) {
  fprintf(stderr, "lum-run: %s\n", message.c_str());
  if (status == 2) fprintf(stderr, "Try 'lum-run --help'.\n");
  exit(status);
}

// For the terminal and for pasting into a shell: plain when safe, else
// single-quoted, and $'...' with escapes when the text holds bytes that a
// terminal would act on.
std::string ShellWord(const std::string& text) {
  // An empty text is not plain: it has to come out as '' or it would vanish from the pasted
  // command.
  bool plain = !text.empty(), printable = true;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f) printable = false;
    if (!(isalnum(c) || strchr("/._-+:,=@%", c) != nullptr)) plain = false;
  }
  if (plain) return text;
  std::string out;
  if (printable) {
    out = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote added and the quoting opened again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  out = "$'";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '\'' || c == '\\') {
      char hex[8];
      // The byte is unsigned, so this gives exactly two hex digits, and the shell takes no more
      // than two after \x. A newline followed by the letter b becomes \x0ab and still reads back
      // as two characters.
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// Works on the text alone, so the path need not exist yet, as with a --root directory still to be
// made. Nothing is normalised: ./a seen from /w gives /w/./a.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) Die(1, std::string("cannot read the current directory: ") + strerror(errno));
  return std::string(cwd) + "/" + path;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Layout {
  bool buildTree = false;
  std::string top;  // the build tree or the install prefix
  std::string library, platformEgl, driver, binlogTool, checkTool;
};

Layout FindLayout() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Die(1, std::string("cannot find its own location: ") + strerror(errno));
  self[n] = '\0';
  std::string dir(self, strrchr(self, '/'));
  Layout layout;
  const std::string build = dir + "/../..";
  if (Exists(build + "/CMakeCache.txt")) {
    layout.buildTree = true;
    layout.top = build;
    layout.library = build + "/" + kLibrary;
    layout.platformEgl = build + "/" + kPlatformEglFile;
    layout.driver = build + "/host-driver/" + kDriverFile;
    layout.binlogTool = dir + "/../lum-binlog/lum-binlog";
    layout.checkTool = dir + "/../lum-driver-check/lum-driver-check";
  } else {
    layout.top = dir + "/..";
    layout.library = layout.top + "/" + LUM_RUN_INSTALL_LIBDIR + "/" + kLibrary;
    layout.platformEgl = layout.top + "/" + LUM_RUN_INSTALL_LIBDIR + "/lumegl/libEGL.so.1";
    layout.binlogTool = dir + "/lum-binlog";
    layout.checkTool = dir + "/lum-driver-check";
  }
  return layout;
}

// The canonical form of an existing file, or a set-up error naming it.
std::string ExistingFile(const std::string& path, const char* what, const char* hint) {
  // realpath follows symbolic links and gives an absolute path, so the result stays valid as the
  // target of a link in another directory, where a relative path would be read from the link's own
  // place.
  char real[PATH_MAX];
  struct stat st;
  if (realpath(path.c_str(), real) == nullptr || stat(real, &st) != 0) {
    Die(1, std::string("no ") + what + " at " + ShellWord(path) + ": " + strerror(errno) + hint);
  }
  if (!S_ISREG(st.st_mode)) Die(1, std::string(what) + " " + ShellWord(path) + " is not a file");
  if (access(real, R_OK) != 0) Die(1, std::string("cannot read the ") + what + " " + ShellWord(path));
  return real;
}

// An empty driver or root means that the option was not given; Parse refuses empty values, so the
// two cases cannot be confused. After Parse the command holds at least the program's name.
struct Options {
  std::string driver, root;
  bool binlog = false;
  std::vector<std::string> command;
};

Options Parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "-h" || arg == "--help") {
      printf(kUsage, LUM_RUN_INSTALL_LIBDIR, LUM_RUN_INSTALL_LIBDIR);
      exit(0);
    }
    if (arg == "--binlog") {
      options.binlog = true;
      continue;
    }
    std::string* value = nullptr;
    std::string name = arg.substr(0, arg.find('='));
    if (name == "--driver") value = &options.driver;
    if (name == "--root") value = &options.root;
    if (value == nullptr) Die(2, "unknown option " + ShellWord(arg));
    if (arg.size() > name.size()) {
      *value = arg.substr(name.size() + 1);
    } else if (++i < argc) {
      *value = argv[i];
    } else {
      Die(2, name + " needs a value");
    }
    if (value->empty()) Die(2, name + " needs a value");
  }
  if (i >= argc) Die(2, "no program to run");
  options.command.assign(argv + i, argv + argc);
  return options;
}

// Name to (modification time, size) of the files in a directory.
using Listing = std::map<std::string, std::pair<long long, long long>>;

// A directory that cannot be opened gives an empty listing, the same as one without files.
Listing List(const std::string& dir) {
  Listing files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    struct stat st;
    // Links are not followed, so a symbolic link counts as no regular file and is left out, as are
    // subdirectories and the dot entries.
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Time in nanoseconds together with the size, so that a file rewritten within the same second
    // can still show as changed.
    files[e->d_name] = {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_size};
  }
  closedir(d);
  return files;
}

pid_t g_child = -1;
volatile sig_atomic_t g_terminated = 0;  // lum-run was told to end

void Forward(int signal) {
  g_terminated = 1;
  if (g_child > 0) kill(g_child, signal);
}

// How a command run in the root ended.
struct Ended {
  int status = 0;     // as a shell gives it: 128 + N for signal N
  int execError = 0;  // it could not be started: the errno
};

// Runs the command in `root` as the program runs; its standard output and
// error go to `out` and `err` when these are given.
Ended Spawn(const std::vector<std::string>& command, const std::string& root, int out = -1, int err = -1) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* old = getenv("LD_LIBRARY_PATH");
  const std::string path = root + "/" + kLibDir + (old != nullptr && *old != '\0' ? std::string(":") + old : "");

  // The child reports a failed exec through a pipe that a successful one closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) Die(1, std::string("cannot make a pipe: ") + strerror(errno));
  // Like system(): a terminal's interrupt reaches the program, which decides; the
  // root is still cleaned up. A termination sent to lum-run alone is passed on.
  struct sigaction ignore = {}, forward = {}, oldInt, oldQuit, oldTerm, oldHup;
  ignore.sa_handler = SIG_IGN;
  forward.sa_handler = Forward;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTERM, &forward, &oldTerm);
  sigaction(SIGHUP, &forward, &oldHup);
  g_child = fork();
  if (g_child < 0) Die(1, std::string("cannot fork: ") + strerror(errno));
  if (g_child == 0) {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    int error = 0;
    if (chdir(root.c_str()) != 0 || setenv("LD_LIBRARY_PATH", path.c_str(), 1) != 0 ||
        setenv("PWD", root.c_str(), 1) != 0) {
      error = errno;
    } else {
      execvp(argv[0], argv.data());
      error = errno;
    }
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do got = read(report[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = -1;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  Ended ended;
  if (got == sizeof error) {
    ended.execError = error;
  } else {
    ended.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  return ended;
}

// Text of the checker's JSON on its way to the terminal. The checker writes
// each byte outside printable ASCII as \u00XX, which the parser hands back
// as UTF-8: those are its bytes again, escaped here as the checker's own
// report escapes them.
std::string Visible(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c == 0xc2 || c == 0xc3) && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
      c = static_cast<unsigned char>(((c & 0x1f) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3f));
    }
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

// After a failed run: whether the library would use the driver, as
// lum-driver-check finds it in the run's own setting (the root as the current
// directory, its lib/ on LD_LIBRARY_PATH, the test flavour). When not, its
// first problem in a line, and the command that gives the whole report.
void ReportDriver(const Layout& layout, const std::string& root, const std::string& library,
                  const std::string& driver) {
  char real[PATH_MAX];
  if (realpath(layout.checkTool.c_str(), real) == nullptr || access(real, X_OK) != 0) {
    fprintf(stderr, "lum-run: cannot tell whether the driver failed: no lum-driver-check at %s\n",
            ShellWord(layout.checkTool).c_str());
    return;
  }
  const std::string tool = real;
  // Its report into a file of its own, read when it ended; the driver's own
  // output, already seen in the run, is not repeated.
  const int out = memfd_create("lum-driver-check", MFD_CLOEXEC);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string text;
  Ended ended;
  if (out >= 0 && null >= 0) {
    ended = Spawn({tool, "--json", "--timeout", kCheckTimeout, "--library", library, "--", driver}, root, out, null);
    struct stat st;
    if (ended.execError == 0 && fstat(out, &st) == 0 && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= kMaxReportBytes) {
      text.resize(static_cast<size_t>(st.st_size));
      if (pread(out, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) text.clear();
    }
  }
  if (out >= 0) close(out);
  if (null >= 0) close(null);
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  const auto usable = report.is_object() ? report.find("usable") : report.end();
  if (usable == report.end() || !usable->is_boolean()) {
    fprintf(stderr, "lum-run: cannot tell whether the driver failed: %s gave no report (%s)\n",
            ShellWord(tool).c_str(),
            ended.execError != 0 ? strerror(ended.execError)
                                 : ("exit status " + std::to_string(ended.status)).c_str());
    return;
  }
  std::string what = "(no reason given)";
  const char* kind = "problem";
  if (usable->get<bool>()) {
    // A usable driver that leaves a function a client calls first null is
    // the likely cause of the failure: its call answers the fallback.
    const auto warnings = report.find("warnings");
    if (warnings == report.end() || !warnings->is_array() || warnings->empty()) return;
    const nlohmann::json& first = warnings->front();
    const auto effect = first.is_object() ? first.find("effect") : first.end();
    if (effect == first.end() || !effect->is_string()) return;
    kind = "warning";
    what = "a function a client calls first is null: " + effect->get<std::string>();
    if (warnings->size() > 1) what += " (" + std::to_string(warnings->size() - 1) + " more such)";
  } else {
    const auto problems = report.find("problems");
    if (problems != report.end() && problems->is_array() && !problems->empty() && problems->front().is_object()) {
      const auto first = problems->front().find("what");
      if (first != problems->front().end() && first->is_string()) what = first->get<std::string>();
    }
  }
  // Its first line: the rest (the unresolved names, ...) is in the report.
  what = what.substr(0, what.find('\n'));
  std::string command = ShellWord(tool);
  // By hand, without the run's LD_LIBRARY_PATH, the shipped library beside
  // the test flavour is what the driver's link to the library finds.
  const std::string shipped = library.substr(0, library.rfind('/') + 1) + kShippedLibrary;
  if (realpath(shipped.c_str(), real) != nullptr) command += std::string(" --library ") + ShellWord(real);
  command += " " + ShellWord(driver);
  fprintf(stderr, "lum-run: driver %s: %s\n", kind, Visible(what).c_str());
  fprintf(stderr, "lum-run: the whole report: %s\n", command.c_str());
}

// Names the logs that are new or changed since `before`; returns whether there were any.
bool ReportLogs(const std::string& root, const Listing& before, bool binlogOn, const Layout& layout,
                const std::string& command) {
  const std::string dir = root + "/" + kLogDir;
  std::vector<std::string> logs, binlogs;
  bool onlyNew = true;  // every binary log in the directory is of this run
  for (const auto& [name, stamp] : List(dir)) {
    const bool binlog = name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
    auto old = before.find(name);
    if (old != before.end() && old->second == stamp) {
      if (binlog) onlyNew = false;
      continue;
    }
    logs.push_back(name);
    if (binlog) binlogs.push_back(name);
  }
  if (logs.empty()) {
    if (binlogOn) {
      fprintf(stderr,
              "lum-run: binary logging was on, but %s wrote no log (the driver writes one per EGL context it\n"
              "  makes; if every EGL call failed, the driver may not have loaded: lum-driver-check says why)\n",
              ShellWord(command).c_str());
    }
    return false;
  }
  fprintf(stderr, "lum-run: %zu log%s in %s:\n", logs.size(), logs.size() == 1 ? "" : "s", ShellWord(dir).c_str());
  for (const std::string& name : logs) fprintf(stderr, "  %s\n", ShellWord(name).c_str());
  char real[PATH_MAX];
  const std::string tool = Exists(layout.binlogTool) && realpath(layout.binlogTool.c_str(), real) != nullptr
                               ? ShellWord(real)
                               : std::string("lum-binlog");
  // One line for the run: the directory, when every binary log in it is of
  // this run; else the run's logs by name.
  if (!binlogs.empty()) {
    std::string args;
    if (onlyNew) {
      args = ShellWord(dir);
    } else {
      for (const std::string& name : binlogs) args += (args.empty() ? "" : " ") + ShellWord(dir + "/" + name);
    }
    fprintf(stderr, "lum-run: read it with: %s stats %s\n", tool.c_str(), args.c_str());
    fprintf(stderr, "  (or dump, json, report -o report.html; %s --help lists them)\n", tool.c_str());
  }
  return true;
}

int Main(int argc, char** argv) {
  Options options = Parse(argc, argv);
  const Layout layout = FindLayout();
  const char* libraryHint = layout.buildTree
                                ? " (build it: cmake --build BUILD --target lumegl_testing)"
                                : " (the host test flavour is an install component of its own:"
                                  " cmake --install BUILD --component host-testing --prefix PREFIX)";
  const std::string library = ExistingFile(layout.library, "library", libraryHint);
  const std::string platformEgl =
      ExistingFile(layout.platformEgl, "platform libEGL",
                   layout.buildTree ? " (build it: cmake --build BUILD --target lum_platform_egl)" : libraryHint);
  if (options.driver.empty() && !layout.buildTree) {
    Die(2, "no default driver outside a build tree; give --driver DRIVER.so");
  }
  const std::string driver =
      ExistingFile(options.driver.empty() ? layout.driver : options.driver, "driver",
                   options.driver.empty() ? " (build it: cmake --build BUILD --target lum_host_driver)" : "");
  const ElfExports gles = DefinesDynamicSymbol(driver, "glDrawArrays");
  if (gles == ElfExports::kNotElf) {
    Die(1, "driver " + ShellWord(driver) + " is not an ELF file (lum-driver-check says more)");
  }

  // A program that is a path is found from here, before the run changes directory.
  if (options.command[0].find('/') != std::string::npos) options.command[0] = Absolute(options.command[0]);

  const bool scratch = options.root.empty();
  std::string root;
  if (scratch) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/lum-run.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Die(1, "cannot make a scratch directory " + pattern + ": " + strerror(errno));
    root = pattern;
  } else {
    root = Absolute(options.root);
  }
  std::string error = StageRoot(root, platformEgl, library, driver, gles == ElfExports::kYes);
  if (error.empty() && options.binlog) error = EnableBinlog(root);
  if (!error.empty()) {
    if (scratch) RemoveTree(root);
    Die(1, error);
  }

  const Listing before = List(root + "/" + kLogDir);
  const Ended ended = Spawn(options.command, root);
  int status = ended.status;
  if (ended.execError != 0) {
    fprintf(stderr, "lum-run: cannot run %s: %s\n", ShellWord(options.command[0]).c_str(), strerror(ended.execError));
    status = ended.execError == ENOENT ? 127 : 126;
  }
  const bool logs = ReportLogs(root, before, options.binlog, layout, options.command[0]);
  // A program that ran and failed; not when lum-run itself is being ended.
  if (ended.execError == 0 && status != 0 && g_terminated == 0) ReportDriver(layout, root, library, driver);
  if (scratch) {
    if (logs) {
      fprintf(stderr, "lum-run: kept the device root %s for the logs; remove it when done\n",
              ShellWord(root).c_str());
    } else if (!RemoveTree(root)) {
      fprintf(stderr, "lum-run: could not remove the device root %s: %s\n", ShellWord(root).c_str(),
              strerror(errno));
    }
  }
  return status;
}

}  // namespace
}  // namespace lumrun

int main(int argc, char** argv) { return lumrun::Main(argc, argv); }
