// lum-driver-check: tells a driver author why libLUMEGL_talven.so would not
// use a driver library, or confirms that it would.
//
// The library reports nothing when its driver fails to load, has no
// "InitLum" or fails in it: every EGL call then quietly returns its fallback
// (eglGetError gives 0x3001), except after a failed "InitLum" that filled
// slots, whose table the calls after the loading one use as it was left.
// This tool reads the file, then loads it in a child process as the
// library's loader does (immediate binding, local scope, the library's own
// table, "InitLum", then "InitLumProfile") and says what went wrong where.
//
// Exit status: 0 the library would load and use the driver (warnings, such
// as a null slot that clients call first, do not change it), 1 it would not
// or "InitLum" failed (or the check could not be made), 2 bad usage.
#include <cxxabi.h>
#include <elf.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "lum_egl_entry.h"
#include "tools/lum-driver-check/elf_image.h"
#include "tools/lum-driver-check/probe.h"

namespace lumcheck {
namespace {

constexpr const char* kDefaultDriver = "/vendor/lib64/egl/libLUMGLESv2_talven.so";
constexpr const char* kLibrarySoname = "libLUMEGL_talven.so";

// Slot names from the one entry list.
constexpr const char* kSlotNames[] = {
#define LUM_CHECK_SLOT_NAME(kind, result, name, params, args, fallback) #name,
    LUM_EGL_ENTRY_LIST(LUM_CHECK_SLOT_NAME)
#undef LUM_CHECK_SLOT_NAME
};
// The names are indexed by slot number throughout, so a list of another length would read past the
// array or mislabel slots.
static_assert(sizeof(kSlotNames) / sizeof(kSlotNames[0]) == LumEglSlotCount, "one name per slot");

// The EGL functions a client calls first, on its way to a first frame (and
// eglQueryString, whose null a client reading the extensions crashes on): a
// null one next to filled slots is worth a warning. eglGetError, with which
// a client checks each step, and eglTerminate, its last call. Window and
// pbuffer surfaces only: Android has no native pixmaps.
constexpr LumEglSlot kCoreSlots[] = {
    LumEglSlot_eglGetError,     LumEglSlot_eglGetDisplay,          LumEglSlot_eglInitialize,
    LumEglSlot_eglTerminate,    LumEglSlot_eglQueryString,         LumEglSlot_eglChooseConfig,
    LumEglSlot_eglBindAPI,      LumEglSlot_eglCreateWindowSurface, LumEglSlot_eglCreatePbufferSurface,
    LumEglSlot_eglCreateContext, LumEglSlot_eglMakeCurrent,        LumEglSlot_eglSwapBuffers,
    LumEglSlot_eglGetProcAddress,
};

// The groups the report lists slots by: the core above, the rest of the EGL
// functions (the list's rows named egl...), the library's own entry points
// (InitClientCallback and the sub-driver helpers).
enum class SlotGroup : uint8_t { kCore, kEgl, kOwn };
// Indexed by the value of SlotGroup, so the titles must stay in the order of its enumerators.
constexpr const char* kGroupTitles[] = {"EGL, what a client calls first", "EGL, the rest",
                                        "InitClientCallback and the sub-driver helpers"};

// The core list is searched first because its names begin with "egl" too and would otherwise land
// in the second group. A name without that prefix, such as InitClientCallback, belongs to the
// library's own.
SlotGroup GroupOf(uint32_t slot) {
  for (LumEglSlot core : kCoreSlots) {
    if (core == slot) return SlotGroup::kCore;
  }
  return strncmp(kSlotNames[slot], "egl", 3) == 0 ? SlotGroup::kEgl : SlotGroup::kOwn;
}

// Each slot's fallback as the entry list writes it and as its value.
struct Fallback {
  const char* text;   // the list's expression; empty for exports without a result
  std::string value;  // "0", "0x3001", "null"; empty for exports without a result
};

// The fallback comes in as a parameter pack because exports without a result have an empty one:
// the macro then makes a call without arguments, which still compiles. R cannot be deduced and is
// named by the caller.
template <typename R, typename... V>
std::string FallbackValue(V... fallback) {
  if constexpr (std::is_void_v<R>) {
    return std::string();
  } else {
    // Converts to the export's result type first, so the text shows the value in that type and not
    // in the type of the list's expression.
    const R value = R(fallback...);
    char text[32];
    if constexpr (std::is_pointer_v<R>) {
      if (value == nullptr) return "null";
      snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    } else {
      const long long number = static_cast<long long>(value);
      // Small numbers read better in decimal and EGL codes in hexadecimal: 1 gives "1", 0x3001
      // gives "0x3001". The comparison is signed, so a negative value stays decimal.
      snprintf(text, sizeof(text), number >= 0x100 ? "0x%llx" : "%lld", number);
    }
    return text;
  }
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. `slot` must be below LumEglSlotCount, as nothing here checks it.
const Fallback& FallbackOf(uint32_t slot) {
  static const Fallback fallbacks[] = {
#define LUM_CHECK_FALLBACK(kind, result, name, params, args, fallback) {#fallback, FallbackValue<result>(fallback)},
      LUM_EGL_ENTRY_LIST(LUM_CHECK_FALLBACK)
#undef LUM_CHECK_FALLBACK
  };
  static_assert(sizeof(fallbacks) / sizeof(fallbacks[0]) == LumEglSlotCount, "one fallback per slot");
  return fallbacks[slot];
}

// What a client sees of a null slot: its export's fallback, with no error
// recorded (the library keeps none of its own).
std::string FallbackEffect(uint32_t slot) {
  const Fallback& fallback = FallbackOf(slot);
  const std::string name = kSlotNames[slot];
  // An empty value marks an export without a result, so there is nothing to say about a return.
  if (fallback.value.empty()) return name + " does nothing";
  const std::string text = fallback.text;
  // Shows the expression and its value together when they differ, as in NAME (0x3001). A plain
  // number, whose text equals its value, and nullptr are shown once.
  const std::string shown = text == "nullptr" || text == fallback.value ? fallback.value
                                                                        : text + " (" + fallback.value + ")";
  // eglGetError gets its own wording because it is the call that would report errors: "sets no
  // error" would say nothing useful about it.
  if (slot == LumEglSlot_eglGetError) return name + " returns " + shown + " whatever failed before";
  return name + " returns " + shown + " and sets no error";
}

// The text holds two %s, filled in order by the default driver path and the library's name. A
// percent sign added to it must be doubled.
void Usage(FILE* out) {
  fprintf(out,
          "Usage: lum-driver-check [--json] [--library LIBRARY] [--timeout SECONDS] [DRIVER.so]\n"
          "\n"
          "Says why libLUMEGL_talven.so would not use a driver library, or that it would.\n"
          "DRIVER.so defaults to the fixed driver path %s.\n"
          "The driver is loaded in a child process, as the library loads it: its ELF class and\n"
          "machine, the dynamic linker's verdict (unresolved symbols named and demangled),\n"
          "\"InitLum\" (missing, C++-mangled or hidden; its result), \"InitLumProfile\" (the slots\n"
          "it changed), the slots filled and left null in the table the library's calls use, by\n"
          "group (the EGL functions a client calls first, the rest of EGL, the sub-driver\n"
          "helpers), and the names the driver takes from the library. A null slot among those\n"
          "a client calls first, next to filled ones, is a warning naming what its call returns.\n"
          "\n"
          "Options:\n"
          "  --json               one JSON object on standard output instead of the report\n"
          "  --library LIBRARY    the library to check against (default: the one installed\n"
          "                       beside this tool, in ../lib, else %s as the\n"
          "                       dynamic linker finds it, as for the driver itself)\n"
          "  --timeout SECONDS    give up on a driver that hangs (default 20)\n"
          "  -h, --help           this text\n"
          "\n"
          "Exit status: 0 the library would load and use the driver (a warning is not a failure),\n"
          "1 it would not, or \"InitLum\" failed (though the library may use what it filled), 2 bad\n"
          "usage.\n"
          "\n"
          "Examples:\n"
          "  lum-driver-check                                   # the installed driver\n"
          "  lum-driver-check build/libLUMGLESv2_talven.so\n"
          "  lum-driver-check --library /opt/lumegl/lib/libLUMEGL_talven.so --json mydriver.so\n",
          kDefaultDriver, kLibrarySoname);
}

// Bytes from a file or the dynamic linker, made safe for a terminal.
std::string Printable(const std::string& text) {
  // An escape byte 0x1b comes out as the four characters \x1b, so it cannot steer the terminal.
  // Line breaks are escaped as well, and PrintText turns those of a problem back. The unsigned
  // type keeps bytes from 0x80 up from turning negative, which would print as more than two
  // digits.
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Anything but printable ASCII is escaped byte by byte, so the output
      // is plain ASCII whatever the file holds.
      char escape[8];
      // Six characters and the terminator, which fit the buffer of eight.
      snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Gives the name back unchanged when it is not a mangled C++ name, so callers can pass plain C
// names and compare the result with the input. The demangler allocates its result with malloc,
// hence the free after copying.
std::string Demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string out = text;
  free(text);
  return out;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A C++ function named InitLum or InitLumProfile (in any namespace).
bool IsMangledEntry(const ElfSymbol& symbol, const char* entry) {
  // Mangled C++ names begin with _Z. A plain C "InitLum" therefore never counts here; ReadFile
  // tests for it separately.
  if (!StartsWith(symbol.name, "_Z")) return false;
  const std::string demangled = Demangle(symbol.name);
  // The bracket keeps "InitLum" from matching "InitLumProfile(". The character before the match
  // must end a qualifier or a return type: "ns::InitLum(int)" matches, "MyInitLum(int)" does not,
  // since a "y" stands before it.
  const std::string call = std::string(entry) + "(";
  const size_t at = demangled.find(call);
  return at != std::string::npos && (at == 0 || demangled[at - 1] == ':' || demangled[at - 1] == ' ');
}

// `what` may hold several lines, which PrintText indents; an empty `hint` prints no hint line.
struct Problem {
  std::string what;
  std::string hint;
};

// One undefined dynamic symbol of the driver. ReadFile fills the names and the weak flag; the
// state stays kUnknown until Probe copies in what the child process found.
struct Import {
  std::string symbol;
  std::string demangled;
  bool weak = false;
  ImportState state = ImportState::kUnknown;
  std::string origin;
};

// Carries one whole run. ReadFile fills the image, the imports and the entry point flags, Probe
// adds what happened in the child, and Judge turns both into problems, notes and warnings. The two
// printers then only read it. An empty problem list is what makes a driver usable.
struct Check {
  std::string driver;
  // Left empty, it makes Probe use DefaultLibrary.
  std::string libraryArg;
  bool json = false;
  unsigned timeout = 20;

  ElfImage image;
  // Set at the end of the file checks; without it the driver is never loaded.
  bool elfUsable = false;
  ProbeResult probe;
  // Tells the printers that `probe` holds results and not just its initial values.
  bool probed = false;
  std::vector<Import> imports;
  std::string mangledInitLum;  // when only a C++ name exists
  bool mangledInitLumHidden = false;
  std::string mangledProfile;
  bool hiddenInitLum = false;
  bool initLumExported = false;  // in the dynamic symbol table
  std::vector<Problem> problems;
  std::vector<std::string> notes;
  std::vector<uint32_t> nullCoreSlots;  // warned about: null among filled slots

  // Only records the problem and does not stop the check, so several can add up in one report.
  void Fail(std::string what, std::string hint = std::string()) {
    problems.push_back({std::move(what), std::move(hint)});
  }

  void Run();
  void ReadFile();
  void Probe();
  void Judge();
  // The table the library's calls use, after "InitLum" and "InitLumProfile".
  std::vector<uint32_t> FinalSlots(bool filled) const {
    // Slots come out in ascending order, so the names listed in messages follow the entry list.
    std::vector<uint32_t> slots;
    for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
      if (probe.slotFinal[slot] == filled) slots.push_back(slot);
    }
    return slots;
  }
  // Needs a return value, so a crash or hang inside "InitLum" does not count here; Judge reports
  // those by how the child ended.
  bool InitLumFailed() const { return probe.initLumReturned && probe.initLumResult != 1; }
  // A failed "InitLum" whose slots the calls after the loading one still use.
  bool FailedYetUsed() const { return InitLumFailed() && !FinalSlots(true).empty(); }
  bool Usable() const { return problems.empty(); }
};

// " at offset N (0xN)", for a place in the driver file.
std::string At(uint64_t offset) {
  // The longest text is 52 characters, with 20 decimal and 16 hexadecimal digits, so it fits.
  char where[64];
  snprintf(where, sizeof(where), " at offset %llu (0x%llx)", static_cast<unsigned long long>(offset),
           static_cast<unsigned long long>(offset));
  return where;
}

// Applies the file checks one after another and stops at the first that fails, so at most one
// problem comes from here. The order runs from what hides everything else to the details.
void Check::ReadFile() {
  image = ReadElfImage(driver);
  // An error without an offset concerns the whole file: it could not be opened or is not a regular
  // file. The hint is given for the default path only.
  if (!image.error.empty() && !image.errorHasOffset) {
    Fail("cannot read " + driver + ": " + image.error,
         driver == kDefaultDriver ? "the library loads its driver from this fixed path only" : "");
    return;
  }
  // Class 0 means that the reading failed before the class was known, so the file is no ELF file
  // that can be described. Errors found later wait until after the class, machine and type checks,
  // whose messages explain more to a driver author than a damaged table does.
  if (!image.error.empty() && image.elfClass == 0) {
    Fail(driver + At(image.errorOffset) + ": " + image.error, "the library loads 64-bit ELF shared libraries only");
    return;
  }
  const std::string host = MachineName(HostMachine());
  if (image.elfClass != 64) {
    Fail("a 32-bit ELF file (" + MachineName(image.machine) + "); the library loads 64-bit drivers only",
         "build the driver for " + host + ", as the library is");
    return;
  }
  if (!image.littleEndian) {
    Fail("a big-endian ELF file; the library on this machine is little-endian " + host);
    return;
  }
  if (image.machine != HostMachine()) {
    Fail("built for " + MachineName(image.machine) + "; the library here is " + host,
         "a driver runs only on the machine its library is built for: build it with the same toolchain");
    return;
  }
  // A shared library is ET_DYN. The other types get a message that names the usual mix-ups, an
  // object file or a program.
  if (image.type != ET_DYN) {
    Fail(image.type == ET_REL    ? std::string("an object file (ET_REL), not a shared library")
         : image.type == ET_EXEC ? std::string("a program (ET_EXEC), not a shared library")
                                 : "ELF type " + std::to_string(image.type) + ", not a shared library",
         "link the driver with -shared");
    return;
  }
  if (!image.error.empty()) {
    Fail(driver + At(image.errorOffset) + ": " + image.error);
    return;
  }
  // A position-independent executable is ET_DYN too and passes the type check above, so only the
  // flag from its dynamic section tells it from a library.
  if (image.pie) {
    Fail("a program (position-independent executable), not a shared library",
         "link the driver with -shared; the dynamic linker loads no program into another");
    return;
  }
  elfUsable = true;
  // Undefined symbols become the imports that the probe looks up. The defined ones are searched
  // for the two entry points, by C name and by mangled name, so that Judge can say why one is
  // missing.
  for (const ElfSymbol& symbol : image.dynamicSymbols) {
    if (!symbol.defined) {
      imports.push_back({symbol.name, Demangle(symbol.name), symbol.weak, ImportState::kUnknown, ""});
      continue;
    }
    if (symbol.name == "InitLum" && !symbol.hidden) initLumExported = true;
    if (mangledInitLum.empty() && IsMangledEntry(symbol, "InitLum")) mangledInitLum = symbol.name;
    if (mangledProfile.empty() && IsMangledEntry(symbol, "InitLumProfile")) mangledProfile = symbol.name;
  }
  // These come from the full symbol table and are not exported. They serve only to explain a
  // missing "InitLum". This loop runs second, so an exported mangled name is kept in preference to
  // a hidden one.
  for (const ElfSymbol& symbol : image.localSymbols) {
    if (symbol.name == "InitLum") hiddenInitLum = true;
    if (mangledInitLum.empty() && IsMangledEntry(symbol, "InitLum")) {
      mangledInitLum = symbol.name;
      mangledInitLumHidden = true;
    }
  }
}

// The installed tool checks against the library installed beside it
// (P/bin/lum-driver-check, P/lib/libLUMEGL_talven.so); elsewhere the library
// is looked up by its name, as the driver's own NEEDED entry is.
std::string DefaultLibrary() {
  char self[4096];
  // readlink does not terminate its result, so the path is built from the returned length. On
  // failure the length is -1 and the plain library name is used.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length > 0) {
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      // For a tool at /opt/x/bin/lum-driver-check this gives /opt/x/bin/../ followed by the
      // library directory and name. It is taken only if it can be read.
      const std::string beside = path.substr(0, slash) + "/../" + LUM_INSTALL_LIBDIR + "/" + kLibrarySoname;
      if (access(beside.c_str(), R_OK) == 0) return beside;
    }
  }
  return kLibrarySoname;
}

void Check::Probe() {
  ProbeRequest request;
  // dlopen searches the library path for a name without a slash.
  request.driver = driver.find('/') == std::string::npos ? "./" + driver : driver;
  request.library = libraryArg.empty() ? DefaultLibrary() : libraryArg;
  request.needed = image.needed;
  request.timeoutSeconds = timeout;
  for (const Import& import : imports) request.imports.push_back(import.symbol);
  probe = RunProbe(request);
  probed = true;
  // Results come back in the order in which the imports were requested. The second bound covers a
  // shorter result list; imports beyond it stay kUnknown.
  for (size_t i = 0; i < imports.size() && i < probe.imports.size(); ++i) {
    imports[i].state = probe.imports[i];
    imports[i].origin = probe.importOrigins[i];
  }
}

// Looks at the driver's own NEEDED entries only, by exact name. A library reached through another
// dependency does not count.
bool NeedsLibrary(const ElfImage& image) {
  for (const std::string& name : image.needed) {
    if (name == kLibrarySoname) return true;
  }
  return false;
}

// Turns the findings into problems. Only an error of the child itself ends it at once; otherwise
// the tests go on, since one driver can have several faults, such as unresolved names and a
// mangled "InitLum" together.
void Check::Judge() {
  if (!probe.childError.empty()) {
    Fail(probe.childError);
    return;
  }
  if (!probe.libraryLoaded) {
    Fail("the library cannot be loaded: " + probe.libraryError,
         "give its path with --library, or put it where the dynamic linker finds it");
  }
  // Reports at most one way in which the child ended early, with the stage it had reached, which
  // tells the author what the driver was doing.
  if (probe.exitSignal != 0) {
    Fail("the driver crashed (signal " + std::to_string(probe.exitSignal) + ", " + strsignal(probe.exitSignal) +
         ") while " + StageName(probe.stage));
  } else if (probe.timedOut) {
    Fail("the driver did not finish within " + std::to_string(timeout) + " s, while " + StageName(probe.stage));
  } else if (!probe.finished) {
    // A driver (or a sanitizer's handler) may end the process itself.
    Fail("the driver ended the process (exit status " + std::to_string(probe.exitStatus) + ") while " +
         StageName(probe.stage));
  }

  // This pass reports imports bound to a second copy of the library at once, and collects the
  // unresolved ones for the message below. Weak imports are left out because the dynamic linker
  // accepts them unresolved and leaves them null.
  bool typeinfo = false;
  std::vector<const Import*> unresolved;
  bool fromLibrary = false;
  for (const Import& import : imports) {
    if (import.state == ImportState::kFromLibrary) fromLibrary = true;
    if (import.state == ImportState::kOtherCopy) {
      Fail(import.demangled + " binds to another copy of the library, " + import.origin,
           "the driver must bind to the library that loads it");
    }
    if (import.state != ImportState::kUnresolved || import.weak) continue;
    unresolved.push_back(&import);
    if (StartsWith(import.demangled, "typeinfo for ") || StartsWith(import.demangled, "typeinfo name for ")) {
      typeinfo = true;
    }
  }
  // Stages are compared by their order, so a probe that ended before it came to the imports is not
  // put down to the dynamic linker.
  if (!probe.driverLoaded && probe.stage >= Stage::kResolveImports) {
    std::string what = "the dynamic linker refuses the driver: " + probe.driverError;
    std::string hint;
    if (!unresolved.empty()) {
      // The line breaks matter: PrintText finds them after escaping and indents each name under
      // the problem.
      what += "\nunresolved:";
      for (const Import* import : unresolved) {
        what += "\n  " + import->symbol;
        if (import->demangled != import->symbol) what += "  (" + import->demangled + ")";
      }
    }
    // Missing type information goes first, as it has a specific remedy; the general hint about
    // unknown names would lead the author the wrong way.
    if (typeinfo) {
      hint =
          "the library is built without run-time type information, so it has no typeinfo for its classes; a "
          "driver class deriving from one (LumLinkedList, ...) must be built with -fno-rtti, which the "
          "package gives C++ sources (LumEgl::LUMEGL_talven, pkg-config --variable=cxxflags lumegl)";
    } else if (!unresolved.empty()) {
      hint = "these names are in none of the libraries the driver needs, nor exported by the library";
    }
    Fail(what, hint);
  }
  if (fromLibrary && !NeedsLibrary(image)) {
    Fail(std::string("the driver takes names from the library but does not link ") + kLibrarySoname +
             " (no NEEDED entry)",
         "link it with -lLUMEGL_talven (pkg-config --libs lumegl, or LumEgl::LUMEGL_talven)");
  }

  // "InitLum": the loader looks it up by its C name.
  const bool loaded = probe.driverLoaded;
  // When the driver loaded, the lookup made in the child decides. When it was refused, the file's
  // dynamic symbols answer instead, so the author hears about a missing "InitLum" in the same run
  // as the linker's refusal.
  const bool found = loaded ? probe.initLumFound : initLumExported;
  if (!found) {
    // The explanations go from the most specific to the least: only a mangled name exists, the
    // function is hidden, nothing like it was seen.
    if (!mangledInitLum.empty()) {
      Fail("\"InitLum\" is missing; the driver has it only C++-mangled, as " + mangledInitLum + " (" +
               Demangle(mangledInitLum) + ")" + (mangledInitLumHidden ? ", and hidden" : ""),
           "define it extern \"C\" int32_t InitLum(LumEglInterface* table), as lum_egl_entry.h declares it "
           "(include that header and keep the signature)");
    } else if (hiddenInitLum) {
      Fail("\"InitLum\" is defined but not exported (hidden visibility)",
           "give it default visibility: the declaration in lum_egl_entry.h does");
    } else {
      Fail("\"InitLum\" is missing", "define extern \"C\" int32_t InitLum(LumEglInterface* table) (lum_egl_entry.h)");
    }
  }
  // Taken from the final table, after "InitLumProfile" if that ran, because that is what the
  // library's calls would use.
  const std::vector<uint32_t> filled = FinalSlots(true);
  if (InitLumFailed()) {
    const std::string failed =
        "\"InitLum\" returned " + std::to_string(probe.initLumResult) + "; the library takes anything but 1 as failure";
    // A failure with an empty table and one with filled slots differ for a client: in the first
    // case calls return fallbacks, in the second later calls still reach the driver.
    if (filled.empty()) {
      Fail(failed, "every EGL call then returns its fallback (eglGetError 0x3001): no slot is filled");
    } else {
      // The loader keeps the table as "InitLum" left it: only the loading
      // call gets its fallback.
      std::string names;
      for (uint32_t slot : filled) names += std::string(names.empty() ? "" : ", ") + kSlotNames[slot];
      Fail(failed + ", yet it will use the " + std::to_string(filled.size()) + " filled slot" +
               (filled.size() == 1 ? "" : "s") + ": " + names,
           std::string("only the EGL call that loads the driver returns its fallback (eglGetError 0x3001); "
                       "every later call reaches the slots as \"InitLum\" left them") +
               (probe.ProfileChangedSlots() != 0
                    ? " (and as \"InitLumProfile\", which the next call runs, changed them)"
                    : "") +
               ". Fill the slots only when returning 1");
    }
  }
  // A success that leaves nothing to call is a problem too. If "InitLumProfile" changed no slot,
  // "InitLum" filled none; otherwise the profile function cleared what was there.
  if (probe.initLumReturned && probe.initLumResult == 1 && filled.empty()) {
    Fail(probe.ProfileChangedSlots() == 0
             ? "\"InitLum\" returned 1 but filled no slot: every EGL call returns its fallback"
             : "\"InitLumProfile\" left no slot filled: every EGL call returns its fallback");
  }
  // A client stops at the first of these that fails; the fallbacks set no
  // error, so eglGetError does not say why.
  if (probe.initLumReturned && !filled.empty()) {
    // Applies only next to filled slots, because a table with none is reported as a problem above.
    // These slots go to a list of their own and not to the problems, so the driver stays usable
    // and the exit status 0.
    for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
      if (GroupOf(slot) == SlotGroup::kCore && !probe.slotFinal[slot]) nullCoreSlots.push_back(slot);
    }
  }
  if (!probe.libraryTable && probe.initLumCalled) {
    notes.push_back("the library's own table was not found; \"InitLum\" got a table of this tool");
  }
  // A note and not a problem, since "InitLumProfile" is optional and the driver works without it.
  if (!mangledProfile.empty() && !probe.profileFound) {
    notes.push_back("\"InitLumProfile\" exists only C++-mangled, as " + mangledProfile +
                    ", so the library never calls it: define it extern \"C\"");
  }
}

void Check::Run() {
  ReadFile();
  // A file that failed the static checks is not loaded at all. `probed` stays false, and the
  // printers leave out everything about loading.
  if (!elfUsable) return;
  Probe();
  Judge();
}

// Joins names into lines of at most `width` characters, each indented.
std::string Wrapped(const std::vector<std::string>& names, const char* indent, size_t width = 100) {
  // The width counts neither the indent nor the comma at a line's end. With width 10 the names
  // abcd, efgh and ij give "abcd, efgh," and then "ij": the first two take 4 + 2 + 4 = 10, and ij
  // no longer fits. A name longer than the width gets a line of its own, uncut.
  std::string out, line;
  for (const std::string& name : names) {
    if (!line.empty() && line.size() + 2 + name.size() > width) {
      out += indent + line + ",\n";
      line.clear();
    }
    line += (line.empty() ? "" : ", ") + name;
  }
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// One text in lines of at most `width` characters, broken at blanks; the
// lines after the first are indented.
std::string WordWrapped(const std::string& text, const char* indent, size_t width = 100) {
  // Here the indent counts towards the width, because a continued line starts out as the indent
  // itself.
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
    } else if (!line.empty() && line != indent) {
      line += ' ';
    }
    line += word;
    // Steps over the one blank that ended the word. An empty text skips the loop and gives a
    // single line break.
    start = end + 1;
  }
  return out + line + "\n";
}

// There is no default case, so a compiler that checks switches over enumerations can point out an
// enumerator added later.
const char* ChangeName(SlotChange change) {
  switch (change) {
    case SlotChange::kFilled:
      return "filled";
    case SlotChange::kReplaced:
      return "replaced";
    case SlotChange::kCleared:
      return "cleared";
    case SlotChange::kNone:
      break;
  }
  return "unchanged";
}

// `label` on the first line, the names wrapped under it.
std::string Labelled(const char* label, const std::vector<std::string>& names) {
  // An empty list prints nothing, not even its label.
  if (names.empty()) return std::string();
  // Indenting by the label's own width lets the label replace the indent of the first line, so the
  // names line up under each other. The two labels in SlotTable are both 12 characters long for
  // the same reason.
  const std::string indent(strlen(label), ' ');
  std::string out = Wrapped(names, indent.c_str());
  return label + out.substr(indent.size());
}

// The table the library's calls use, by group, in slot order in each.
std::string SlotTable(const Check& check) {
  const ProbeResult& probe = check.probe;
  const size_t filledCount = check.FinalSlots(true).size();
  std::string out = "slots filled: " + std::to_string(filledCount) + " of " + std::to_string(LumEglSlotCount) +
                    (probe.profileReturned ? ", as the library's calls see them after \"InitLum\" and "
                                             "\"InitLumProfile\"\n"
                                           : ", as the library's calls see them after \"InitLum\"\n");
  for (SlotGroup group : {SlotGroup::kCore, SlotGroup::kEgl, SlotGroup::kOwn}) {
    std::vector<std::string> filled, empty;
    for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
      // GroupOf puts a slot in exactly one group, so the group totals add up to LumEglSlotCount.
      if (GroupOf(slot) == group) (probe.slotFinal[slot] ? filled : empty).push_back(kSlotNames[slot]);
    }
    out += "  " + std::string(kGroupTitles[static_cast<int>(group)]) + ": " + std::to_string(filled.size()) +
           " of " + std::to_string(filled.size() + empty.size()) + " filled\n";
    out += Labelled("    filled: ", filled);
    out += Labelled("    null:   ", empty);
  }
  return out;
}

// Collects the report in one string and writes it at the end. What could not be found out is left
// out or named as such: no ELF line without a known class, nothing about loading without a probe.
// Text from the driver or the linker goes through Printable.
void PrintText(const Check& check) {
  std::string out = "driver:   " + Printable(check.driver) + "\n";
  const ElfImage& image = check.image;
  if (image.elfClass != 0) {
    out += "ELF:      " + std::to_string(image.elfClass) + "-bit " + (image.littleEndian ? "little" : "big") +
           "-endian, " + MachineName(image.machine) +
           (image.pie ? ", position-independent executable" : image.type == ET_DYN ? ", shared library" : "") + "\n";
  }
  if (check.probed) {
    const ProbeResult& probe = check.probe;
    out += "library:  " +
           Printable(probe.libraryLoaded ? probe.libraryPath : std::string("not loaded: ") + probe.libraryError) + "\n";
    out += "load:     " + std::string(probe.driverLoaded ? "ok" : "refused") + "\n";
    out += "InitLum:  ";
    if (probe.initLumReturned) {
      out += "returned " + std::to_string(probe.initLumResult) + "\n";
    } else if (probe.initLumCalled) {
      out += "called, did not return\n";
    } else {
      // Not called, so the file's symbol table has to say whether the function is there.
      out += check.initLumExported ? "exported, not called\n" : "missing\n";
    }
    out += "InitLumProfile: ";
    if (probe.profileFound && probe.profileReturned) {
      std::vector<std::string> changed;
      for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
        if (probe.profileChange[slot] != SlotChange::kNone) {
          changed.push_back(std::string(kSlotNames[slot]) + " (" + ChangeName(probe.profileChange[slot]) + ")");
        }
      }
      out += "present, ";
      if (changed.empty()) {
        out += "changed no slot\n";
      } else {
        out += "changed " + std::to_string(changed.size()) + (changed.size() == 1 ? " slot" : " slots") + ":\n";
        out += Wrapped(changed, "    ");
      }
    } else if (probe.profileFound) {
      // Without a return from "InitLum" its profile function had no turn, so "did not return"
      // would wrongly blame it.
      out += probe.initLumReturned ? "present, did not return\n" : "present\n";
    } else {
      out += probe.driverLoaded ? "absent (optional)\n" : "not looked up\n";
    }
    // Before "InitLum" has returned there is no finished table to show.
    if (probe.initLumReturned) out += SlotTable(check);
    // One line per name: the constructor and destructor variants (C1 and
    // C2, D0 to D2) demangle alike.
    std::vector<std::string> fromLibrary, unresolved;
    // A linear search that keeps the order of first appearance, so the counts printed below are of
    // distinct names and can be lower than the number of imports.
    const auto addOnce = [](std::vector<std::string>* names, const std::string& name) {
      for (const std::string& seen : *names) {
        if (seen == name) return;
      }
      names->push_back(name);
    };
    for (const Import& import : check.imports) {
      if (import.state == ImportState::kFromLibrary) addOnce(&fromLibrary, Printable(import.demangled));
      if (import.state == ImportState::kUnresolved && !import.weak) addOnce(&unresolved, Printable(import.demangled));
    }
    out += fromLibrary.empty() ? std::string("names taken from the library: none\n")
                               : "names taken from the library: " + std::to_string(fromLibrary.size()) + "\n";
    out += Wrapped(fromLibrary, "    ");
    if (!unresolved.empty()) {
      out += "unresolved imports: " + std::to_string(unresolved.size()) + "\n";
      out += Wrapped(unresolved, "    ");
    }
  }
  for (const std::string& note : check.notes) out += "note: " + Printable(note) + "\n";
  // The heading gives the number of null slots and the lines below say what a client gets from
  // each.
  if (!check.nullCoreSlots.empty()) {
    const bool one = check.nullCoreSlots.size() == 1;
    out += WordWrapped("warning: " + std::to_string(check.nullCoreSlots.size()) + " of the " +
                           std::to_string(std::size(kCoreSlots)) + " slots a client calls first " +
                           (one ? "is" : "are") + " null, next to filled ones; a client calling " +
                           (one ? "it" : "one") + " gets the library's fallback:",
                       "    ");
    for (uint32_t slot : check.nullCoreSlots) out += "    " + FallbackEffect(slot) + "\n";
  }
  for (const Problem& problem : check.problems) {
    // Escaping comes first, so that only line breaks are restored and other control bytes stay
    // harmless text. The replacement contains no escape itself, so the search below comes to an
    // end.
    std::string what = Printable(problem.what);
    // Printable escaped the problem's own line breaks; keep them.
    for (size_t at; (at = what.find("\\x0a")) != std::string::npos;) what.replace(at, 4, "\n    ");
    out += "problem: " + what + "\n";
    if (!problem.hint.empty()) out += "  " + WordWrapped("hint: " + Printable(problem.hint), "        ");
  }
  // The middle verdict is for a driver whose "InitLum" failed but left slots filled. It is reached
  // only when there are problems, which such a failure always adds.
  out += check.Usable()          ? "verdict: the library would load and use this driver\n"
         : check.FailedYetUsed() ? "verdict: \"InitLum\" failed, yet the library would use the slots it filled "
                                   "from the second EGL call on\n"
                                 : "verdict: the library would not use this driver\n";
  fputs(out.c_str(), stdout);
}

// Builds the object by hand, with the same conditions as the text report for leaving parts out.
// Strings pass through Json, which quotes and escapes them, so Printable is not used here: it
// would escape twice.
void PrintJson(const Check& check) {
  const ProbeResult& probe = check.probe;
  std::string out = "{\"driver\":" + Json(check.driver) + ",\"usable\":" + (check.Usable() ? "true" : "false");
  const ElfImage& image = check.image;
  if (image.elfClass != 0) {
    out += ",\"elf\":{\"class\":" + std::to_string(image.elfClass) +
           ",\"littleEndian\":" + (image.littleEndian ? "true" : "false") +
           ",\"machine\":" + Json(MachineName(image.machine)) +
           ",\"sharedLibrary\":" + (image.type == ET_DYN && !image.pie ? "true" : "false") +
           (image.pie ? ",\"pie\":true" : "") + "}";
  }
  if (check.probed) {
    // Empty when the library did not load.
    out += ",\"library\":" + Json(probe.libraryLoaded ? probe.libraryPath : "");
    out += ",\"loaded\":" + std::string(probe.driverLoaded ? "true" : "false");
    out += ",\"linkerMessage\":" + Json(probe.driverError);
    if (probe.exitSignal != 0) out += ",\"signal\":" + std::to_string(probe.exitSignal);
    if (probe.timedOut) out += ",\"timedOut\":true";
    out += ",\"stage\":" + Json(StageName(probe.stage));
    // Uses the same rule as Judge: the child's lookup if the driver loaded, the file's symbols if
    // it did not.
    out += ",\"initLum\":{\"found\":" +
           std::string(probe.initLumFound || (!probe.driverLoaded && check.initLumExported) ? "true" : "false");
    if (!check.mangledInitLum.empty()) out += ",\"mangled\":" + Json(check.mangledInitLum);
    if (check.hiddenInitLum) out += ",\"hidden\":true";
    if (probe.initLumReturned) out += ",\"result\":" + std::to_string(probe.initLumResult);
    out += "},\"initLumProfile\":{\"found\":" + std::string(probe.profileFound ? "true" : "false");
    if (probe.profileReturned) {
      out += ",\"changedSlots\":" + std::to_string(probe.ProfileChangedSlots()) + ",\"changed\":{";
      // Commas go before each entry but the first. The index cannot decide this, as unchanged
      // slots are skipped.
      bool firstChange = true;
      for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
        if (probe.profileChange[slot] == SlotChange::kNone) continue;
        out += std::string(firstChange ? "" : ",") + Json(kSlotNames[slot]) + ":" +
               Json(ChangeName(probe.profileChange[slot]));
        firstChange = false;
      }
      out += "}";
    }
    out += "}";
    // The table the library's calls use (after "InitLumProfile").
    if (probe.initLumReturned) {
      std::string filled, empty;
      for (uint32_t slot = 0; slot < LumEglSlotCount; ++slot) {
        // Picks the list by reference, so one statement serves both and each list places its own
        // commas.
        std::string& list = probe.slotFinal[slot] ? filled : empty;
        list += (list.empty() ? "" : ",") + Json(kSlotNames[slot]);
      }
      out += ",\"slotsFilled\":[" + filled + "],\"slotsNull\":[" + empty + "]";
    }
    out += ",\"imports\":[";
    bool first = true;
    for (const Import& import : check.imports) {
      // Stays in place for kUnknown, the state of an import that the probe gave no answer for.
      const char* state = "unknown";
      switch (import.state) {
        case ImportState::kFromLibrary:
          state = "library";
          break;
        case ImportState::kFromOther:
          state = "other";
          break;
        case ImportState::kUnresolved:
          state = "unresolved";
          break;
        case ImportState::kOtherCopy:
          state = "other copy of the library";
          break;
        case ImportState::kUnknown:
          break;
      }
      out += std::string(first ? "" : ",") + "{\"symbol\":" + Json(import.symbol) +
             ",\"demangled\":" + Json(import.demangled) + ",\"resolves\":" + Json(state);
      if (!import.origin.empty()) out += ",\"from\":" + Json(import.origin);
      if (import.weak) out += ",\"weak\":true";
      out += "}";
      first = false;
    }
    out += "]";
  }
  out += ",\"warnings\":[";
  for (size_t i = 0; i < check.nullCoreSlots.size(); ++i) {
    const uint32_t slot = check.nullCoreSlots[i];
    out += std::string(i ? "," : "") + "{\"nullSlot\":" + Json(kSlotNames[slot]) +
           ",\"effect\":" + Json(FallbackEffect(slot)) + "}";
  }
  out += "],\"notes\":[";
  for (size_t i = 0; i < check.notes.size(); ++i) out += (i ? "," : "") + Json(check.notes[i]);
  out += "],\"problems\":[";
  for (size_t i = 0; i < check.problems.size(); ++i) {
    out += std::string(i ? "," : "") + "{\"what\":" + Json(check.problems[i].what) +
           ",\"hint\":" + Json(check.problems[i].hint) + "}";
  }
  out += "]}\n";
  fputs(out.c_str(), stdout);
}

// Returns the exit status for bad usage, so main can print the reason and leave in one statement.
// The text may contain a raw argument, hence the escaping.
int UsageError(const std::string& why) {
  fprintf(stderr, "lum-driver-check: %s\nTry 'lum-driver-check --help'.\n", Printable(why).c_str());
  return 2;
}

}  // namespace
}  // namespace lumcheck

int main(int argc, char** argv) {
  using namespace lumcheck;
  Check check;
  bool haveDriver = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--json") {
      check.json = true;
    } else if (arg == "--library" || arg == "--timeout") {
      // Takes the next argument as the value whatever it looks like, so a path that begins with a
      // dash works here.
      if (i + 1 >= argc) return UsageError(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--library") {
        if (value.empty()) return UsageError("--library needs a path");
        check.libraryArg = value;
      } else {
        char* end = nullptr;
        const unsigned long seconds = strtoul(value.c_str(), &end, 10);
        // The test of `end` rejects trailing text, as in "20s". Too large a number gives ULONG_MAX
        // and "-5" wraps to a huge value, so both fail the upper limit, and the cast below loses
        // nothing.
        if (value.empty() || *end != '\0' || seconds == 0 || seconds > 3600) {
          return UsageError("--timeout takes a number of seconds from 1 to 3600, not '" + value + "'");
        }
        check.timeout = static_cast<unsigned>(seconds);
      }
    } else if (arg == "--") {
      // After "--" at most one argument may follow, and it is the driver even when it begins with
      // a dash. With two left, i + 2 is still below argc.
      if (i + 2 < argc) return UsageError("one driver at a time");
      if (i + 1 < argc) {
        check.driver = argv[++i];
        haveDriver = true;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option '" + arg + "'");
    } else {
      if (haveDriver) return UsageError("one driver at a time");
      check.driver = arg;
      haveDriver = true;
    }
  }
  if (!haveDriver) check.driver = kDefaultDriver;
  // Catches an empty argument given explicitly, which counts as a driver and so does not get the
  // default.
  if (check.driver.empty()) return UsageError("the driver path is empty");

  check.Run();
  if (check.json) {
    PrintJson(check);
  } else {
    PrintText(check);
  }
  // Output is buffered, so a full disk or a closed output may show only here. Without this check a
  // lost report could still end with status 0.
  if (fflush(stdout) != 0) {
    fprintf(stderr, "lum-driver-check: cannot write the report: %s\n", strerror(errno));
    return 1;
  }
  // Only problems decide the status; notes and null core slots leave it at 0.
  return check.Usable() ? 0 : 1;
}
