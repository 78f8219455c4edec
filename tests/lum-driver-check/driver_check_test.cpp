// lum-driver-check against drivers broken on purpose (one per mistake), ELF
// files patched to another class or machine, and the host driver: each gets
// its reason and the exit status the tool promises.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

// Runs the checking tool as a child process and compares its exit status and printed text with
// what is expected. `CheckDriver` builds the argument list, `Check` forks, captures standard
// output in a temporary file and returns both results in a `ToolRun`, and the tests then search
// that text for fixed phrases. Where a phrase must stand in a certain part of the report,
// `Section` and `SlotGroups` cut that part out first. Status 0 goes with a driver the library
// would use, 1 with one that fails the check, and 2 with bad arguments. The tests share only
// constants and prebuilt fixture files, so they do not depend on their order.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Binary mode and a stream copy keep zero bytes and line ends as they are, which matters because
// this reads ELF files as well as tool output. A file that cannot be opened gives an empty string,
// not an error, so callers notice it only through their own checks.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool; standard output is captured, standard error (the driver's
// own messages) passes through to the test log.
ToolRun Check(const std::vector<std::string>& args) {
  // `mkstemp` replaces the six X characters in place, so this has to be a writable array; the
  // finished name is used again below to read and remove the file.
  char outPath[] = "/tmp/lum_driver_check_XXXXXX";
  const int fd = mkstemp(outPath);
  EXPECT_GE(fd, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output now goes to the temporary file and stays there across `execv`,
    // while standard error is left alone.
    dup2(fd, STDOUT_FILENO);
    std::vector<std::string> words;
#if defined(LUM_DRIVER_CHECK_EMULATOR)
    // The setting is split at '|' and not at spaces, so a word may contain spaces. For example
    // "/opt/emu|-L|/root dir" gives three words, placed before the tool's path, and the emulator
    // becomes the program that is started.
    std::stringstream emulator(LUM_DRIVER_CHECK_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');) words.push_back(word);
#endif
    words.push_back(LUM_DRIVER_CHECK_TOOL);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of `words`, so `words` must not grow or change once
    // this loop has begun. `execv` finds the end of the list by the null pointer added last.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // `execv` does not search PATH, so the first word has to be a path that can be started as it
    // stands. It returns only on failure.
    execv(argv[0], argv.data());
    // `_exit` ends the failed child at once, without running exit handlers or flushing buffers
    // copied from the test process. Status 127 matches none of the statuses expected here (0, 1
    // and 2), so a tool that could not be started fails the status checks.
    _exit(127);
  }
  int status = 0;
  // This waits without a time limit, so a driver that hangs is ended only by the tool's own
  // timeout.
  waitpid(pid, &status, 0);
  close(fd);
  ToolRun run;
  // A normal exit keeps its status; death by a signal becomes 128 plus the signal number, so a
  // tool killed by SIGSEGV (11) gives 139 and cannot pass for a status of 1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Reading by name opens the file afresh at its start, whereas `fd` shares its offset with the
  // child and would stand after the text written. It must come after the wait, when the tool has
  // finished writing, and before `unlink`.
  run.out = ReadAll(outPath);
  unlink(outPath);
  return run;
}

// The suffix is added to every name, even to "pie_program", which is a program and no shared
// library; the tool has to tell the two apart by the file's contents.
std::string Fixture(const char* name) { return std::string(LUM_BROKEN_DRIVER_DIR) + "/" + name + ".so"; }

// Options go first and the driver's path last. With `json` set the same check is made, but the
// findings come as JSON text in `out`.
ToolRun CheckDriver(const std::string& driver, bool json = false) {
  std::vector<std::string> args = {"--library", LUM_SHIPPED_LIBRARY};
  if (json) args.push_back("--json");
  args.push_back(driver);
  return Check(args);
}

// One row of a table-driven test. `fixture` is a fixture name in one table and a path in another,
// and each phrase in `says` must occur somewhere in the output, in no set order. The pointers are
// not owned: a row built with `c_str()` needs its string to outlive the table.
struct Case {
  const char* fixture;
  int status;
  std::vector<const char*> says;
  const char* verdict = nullptr;  // default: by the status
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of `text` from the one starting with `from` to the next one
// starting with any of `ends` (or the end).
std::string Section(const std::string& text, const std::string& from, const std::vector<std::string>& ends) {
  // The newline in front ties the match to the start of a line, so a title on the very first line
  // of `text` would not be found. A missing title gives an empty string.
  const size_t start = text.find("\n" + from);
  if (start == std::string::npos) return std::string();
  size_t end = text.size();
  for (const std::string& next : ends) {
    // Searching from `start + 1` passes over the section's own title, so `ends` may contain `from`
    // too, as it does in `SlotGroups`. The nearest of the ends wins, whatever their order in the
    // list.
    const size_t at = text.find("\n" + next, start + 1);
    if (at != std::string::npos && at < end) end = at;
  }
  // The result starts at the title and keeps its last newline. With text "a\nX1\nY", from "X" and
  // end "Y", `start` is 1 and `end` is 4, so three characters from index 2 are returned: "X1\n".
  // With no end found the length is one too many, and `substr` cuts it to what is there.
  return text.substr(start + 1, end - start);
}

// The README's groups of slots: the EGL functions a client calls first, the
// rest of the 57 EGL functions, InitClientCallback and the 18 sub-driver
// helpers.
const char* const kCoreTitle = "  EGL, what a client calls first: ";
const char* const kRestTitle = "  EGL, the rest: ";
const char* const kOwnTitle = "  InitClientCallback and the sub-driver helpers: ";
// These 13 names leave 44 of the 57 EGL functions for the second group. The third has 1 + 18 = 19,
// and 13 + 44 + 19 gives the 76 slots in the expected texts, so a slot added to the table or moved
// between groups changes several of those numbers.
const std::vector<std::string> kCoreSlots = {
    "eglGetError",          "eglGetDisplay",  "eglInitialize",           "eglTerminate",     "eglQueryString",
    "eglChooseConfig",      "eglBindAPI",     "eglCreateWindowSurface", "eglCreatePbufferSurface",
    "eglCreateContext",     "eglMakeCurrent", "eglSwapBuffers",         "eglGetProcAddress"};

struct Groups {
  std::string core, rest, own;
};
// Every title is also an end for the other groups, so a slot name found in one string was really
// listed under that title. A missing title leaves its string empty, which makes a test for absence
// pass, so such a test needs a positive check on the same group beside it.
Groups SlotGroups(const std::string& out) {
  const std::vector<std::string> ends = {kCoreTitle, kRestTitle, kOwnTitle, "names taken", "warning:", "problem:",
                                         "verdict:"};
  return {Section(out, kCoreTitle, ends), Section(out, kRestTitle, ends), Section(out, kOwnTitle, ends)};
}

TEST(DriverCheck, EachBrokenDriverGetsItsReason) {
  // "hidden_driver" has two rows because two separate findings are expected of it. The good
  // driver's 2 names are `LumCalloc` and `LumFree`, and its 3 slots are the ones "InitLum" fills.
  // Rows that set a verdict of their own are failures where filled slots remain in use, which the
  // default text for status 1 would deny.
  const Case cases[] = {
      {"good_driver",
       0,
       {"InitLum:  returned 1", "slots filled: 3 of 76", "InitLumProfile: present, changed no slot",
        "names taken from the library: 2\n", "LumCalloc(unsigned long, unsigned int, LumMemType)"}},
      // Linked to the library, taking nothing from it.
      {"hidden_driver", 1, {"names taken from the library: none\n"}},
      {"no_init_driver", 1, {"\"InitLum\" is missing", "InitLumProfile: absent"}},
      {"mangled_driver", 1, {"only C++-mangled, as _Z7InitLumPv (InitLum(void*))", "extern \"C\""}},
      {"hidden_driver", 1, {"\"InitLum\" is defined but not exported (hidden visibility)"}},
      // The slots a failed "InitLum" filled are named: every call after the
      // loading one uses them.
      {"result0_driver",
       1,
       {"InitLum:  returned 0",
        "\"InitLum\" returned 0; the library takes anything but 1 as failure, yet it will use the 3 filled slots: "
        "eglGetError, eglQueryString, eglSwapBuffers",
        "only the EGL call that loads the driver returns its fallback (eglGetError 0x3001); every later\n        call "
        "reaches the slots as \"InitLum\" left them."},
       "verdict: \"InitLum\" failed, yet the library would use the slots it filled from the second EGL call on\n"},
      {"result0_empty_driver",
       1,
       {"\"InitLum\" returned 0; the library takes anything but 1 as failure\n",
        "every EGL call then returns its fallback (eglGetError 0x3001): no slot is filled"}},
      {"empty_driver", 1, {"slots filled: 0 of 76", "filled no slot"}},
      {"crash_driver", 1, {"while in \"InitLum\""}},
      {"rtti_driver",
       1,
       {"load:     refused", "undefined symbol: _ZTI13LumLinkedList",
        "_ZTI13LumLinkedList  (typeinfo for LumLinkedList)", "-fno-rtti"}},
      {"unresolved_driver", 1, {"load:     refused", "_Z17LumNoSuchFunctioni  (LumNoSuchFunction(int))"}},
      {"unlinked_driver", 1, {"does not link libLUMEGL_talven.so (no NEEDED entry)", "-lLUMEGL_talven"}},
      // Any result but 1 is a failure, not only 0.
      {"result2_driver",
       1,
       {"InitLum:  returned 2", "\"InitLum\" returned 2; the library takes anything but 1"},
       "\"InitLum\" failed, yet the library would use"},
      {"result_minus1_driver",
       1,
       {"InitLum:  returned -1", "\"InitLum\" returned -1; the library takes anything but 1"},
       "\"InitLum\" failed, yet the library would use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun run = CheckDriver(Fixture(c.fixture));
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const char* text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // A row without its own verdict gets one of two whole lines by its status. The newline at
    // their end makes sure that nothing follows the sentence.
    const char* verdict = c.verdict != nullptr ? c.verdict
                          : c.status != 0      ? "verdict: the library would not use this driver\n"
                                               : "verdict: the library would load and use this driver\n";
    EXPECT_NE(run.out.find(verdict), std::string::npos) << verdict << "\n" << run.out;
  }
}

// Every strong unresolved name is named, wherever the linker put it in the
// symbol table; the weak ones, which resolve to null, are not.
TEST(DriverCheck, NamesEveryStrongUnresolvedImport) {
  // This fixture calls seven functions that are not there, five strong and two weak, so the tool
  // has to go on after the first name it finds missing.
  const ToolRun run = CheckDriver(Fixture("unresolved_many_driver"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("load:     refused"), std::string::npos) << run.out;
  for (const char* name : {"Alpha", "Bravo", "Kilo", "Uniform", "Zulu"}) {
    const std::string symbol = std::string("LumNoSuch") + name;
    // Builds the Itanium C++ ABI name: "_Z", the length of the name, the name, and "i" for the one
    // int parameter. For Alpha the length is 9 + 5 = 14, giving "_Z14LumNoSuchAlphai", printed
    // with "(LumNoSuchAlpha(int))" after it.
    const std::string mangled = "_Z" + std::to_string(symbol.size()) + symbol + "i";
    EXPECT_NE(run.out.find("  " + mangled + "  (" + symbol + "(int))"), std::string::npos) << name << "\n"
                                                                                            << run.out;
  }
  EXPECT_EQ(run.out.find("WeakOne"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("WeakTwo"), std::string::npos) << run.out;
}

// The limit is cut to one second to keep the test short. A driver that runs out of time counts as
// a failed driver (status 1), not as bad usage, and the message must name the function it was in.
TEST(DriverCheck, GivesUpOnADriverThatHangs) {
  const ToolRun run = Check({"--library", LUM_SHIPPED_LIBRARY, "--timeout", "1", Fixture("hang_driver")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("the driver did not finish within 1 s, while in \"InitLum\""), std::string::npos) << run.out;
}

// The slots by group, each group split into filled and null names.
TEST(DriverCheck, NamesTheFilledAndTheNullSlotsByGroup) {
  const ToolRun good = CheckDriver(Fixture("good_driver"));
  const Groups goodGroups = SlotGroups(good.out);
  EXPECT_TRUE(Has(good.out, "slots filled: 3 of 76")) << good.out;
  EXPECT_TRUE(Has(goodGroups.core, "EGL, what a client calls first: 3 of 13 filled\n"
                                   "    filled: eglGetError, eglQueryString, eglSwapBuffers\n"
                                   "    null:   eglGetDisplay, "))
      << good.out;
  // "null:" comes straight after the heading, so a group with nothing filled prints no "filled:"
  // line at all.
  EXPECT_TRUE(Has(goodGroups.rest, "EGL, the rest: 0 of 44 filled\n    null:   ")) << good.out;
  EXPECT_TRUE(Has(goodGroups.own, "InitClientCallback and the sub-driver helpers: 0 of 19 filled\n    null:   "))
      << good.out;
  for (const char* name : {"eglDestroySurface", "eglCreatePixmapSurface", "eglSetDamageRegionKHR"}) {
    EXPECT_TRUE(Has(goodGroups.rest, std::string(name))) << name << "\n" << good.out;
  }
  for (const char* name : {"InitClientCallback", "EglSubDriverHelperAllocateMemory",
                           "EglSubDriverHelperGetOptimalTavFormat"}) {
    EXPECT_TRUE(Has(goodGroups.own, name)) << name << "\n" << good.out;
  }

  // Every slot a client calls first, filled, and nothing else.
  const ToolRun core = CheckDriver(Fixture("core_driver"));
  // This fixture fills the usual 3 slots and 10 more, which makes up the whole first group. Its
  // section must then have no "null:" line, the reverse of the empty groups above.
  EXPECT_EQ(core.status, 0) << core.out;
  const Groups coreGroups = SlotGroups(core.out);
  EXPECT_TRUE(Has(core.out, "slots filled: 13 of 76")) << core.out;
  EXPECT_TRUE(Has(coreGroups.core, "EGL, what a client calls first: 13 of 13 filled\n    filled: ")) << core.out;
  EXPECT_FALSE(Has(coreGroups.core, "null:")) << core.out;
  for (const std::string& name : kCoreSlots) {
    EXPECT_TRUE(Has(coreGroups.core, name)) << name << "\n" << core.out;
    // In a list a name is followed by a comma or, when last, by a newline. Looking for either
    // keeps a longer name that merely begins with a core name from counting as a match.
    EXPECT_FALSE(Has(coreGroups.rest, name + ",") || Has(coreGroups.rest, name + "\n")) << name;
  }
  EXPECT_TRUE(Has(coreGroups.rest, "EGL, the rest: 0 of 44 filled\n")) << core.out;
  EXPECT_TRUE(Has(coreGroups.own, "0 of 19 filled\n")) << core.out;
}

// A null slot that a client calls first, next to filled ones, is a warning
// with what its export then returns; the driver still passes.
TEST(DriverCheck, WarnsOfNullCoreSlotsWithTheirFallbacks) {
  const ToolRun good = CheckDriver(Fixture("good_driver"));
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_TRUE(Has(good.out, "verdict: the library would load and use this driver")) << good.out;
  // The good driver fills 3 of the 13, which leaves 10 null.
  EXPECT_TRUE(Has(good.out, "warning: 10 of the 13 slots a client calls first are null")) << good.out;
  // The warning is cut out before the effects are looked up, so slot names printed in the group
  // lists cannot satisfy or spoil the checks below.
  const std::string warning = Section(good.out, "warning:", {"problem:", "verdict:"});
  for (const char* effect :
       {"    eglGetDisplay returns EGL_NO_DISPLAY (null) and sets no error\n",
        "    eglInitialize returns EGL_FALSE (0) and sets no error\n",
        "    eglCreateWindowSurface returns EGL_NO_SURFACE (null) and sets no error\n",
        "    eglCreateContext returns EGL_NO_CONTEXT (null) and sets no error\n",
        "    eglMakeCurrent returns EGL_FALSE (0) and sets no error\n",
        "    eglGetProcAddress returns null and sets no error\n"}) {
    EXPECT_TRUE(Has(warning, effect)) << effect << "\n" << good.out;
  }
  // Filled, or not among the first.
  for (const char* name : {"eglGetError", "eglQueryString", "eglSwapBuffers", "eglDestroySurface"}) {
    // Four spaces before the name and one after it match the start of an effect line, not a
    // mention of the name inside another sentence.
    EXPECT_FALSE(Has(warning, std::string("    ") + name + " ")) << name << "\n" << good.out;
  }
  const ToolRun json = CheckDriver(Fixture("good_driver"), true);
  // The opening bracket of the array is part of the text, so eglGetDisplay must be the first
  // warning: it is the first null slot in the group's order, since eglGetError before it is
  // filled.
  EXPECT_TRUE(Has(json.out, "\"warnings\":[{\"nullSlot\":\"eglGetDisplay\",\"effect\":\"eglGetDisplay returns "
                            "EGL_NO_DISPLAY (null) and sets no error\"},"))
      << json.out;

  // "InitLumProfile" cleared eglGetError and eglQueryString.
  const ToolRun profile = CheckDriver(Fixture("profile_changes_driver"));
  EXPECT_EQ(profile.status, 0) << profile.out;
  // eglGetError has a fallback that is itself an error code, so its effect is worded differently
  // from the slots that return null or false and set no error.
  EXPECT_TRUE(Has(profile.out, "    eglGetError returns EGL_NOT_INITIALIZED (0x3001) whatever failed before\n"))
      << profile.out;
  EXPECT_TRUE(Has(profile.out, "    eglQueryString returns null and sets no error\n")) << profile.out;

  // Nothing to warn of: every such slot is filled, or none is (a failure).
  for (const char* fixture : {"core_driver", "empty_driver"}) {
    const ToolRun run = CheckDriver(Fixture(fixture));
    EXPECT_FALSE(Has(run.out, "warning:")) << fixture << "\n" << run.out;
    // With nothing to report the JSON still carries the key, with an empty array.
    EXPECT_TRUE(Has(CheckDriver(Fixture(fixture), true).out, "\"warnings\":[]")) << fixture;
  }
  const ToolRun help = Check({"--help"});
  EXPECT_TRUE(Has(help.out, "a warning is not a failure")) << help.out;
}

// What "InitLumProfile" changed, by name, and the table after it, which is
// what the library's calls use; it runs after a failed "InitLum" too (the
// library's next call runs it).
TEST(DriverCheck, NamesTheSlotsInitLumProfileChangedAndShowsTheTableAfterIt) {
  // The names come in the order of the slot list, not in the order the fixture assigns them: it
  // sets eglGetDisplay first, yet eglGetError leads here.
  const char* const changed =
      "InitLumProfile: present, changed 4 slots:\n"
      "    eglGetError (cleared), eglGetDisplay (filled), eglQueryString (cleared), eglSwapBuffers (replaced)\n";
  const ToolRun run = CheckDriver(Fixture("profile_changes_driver"));
  EXPECT_TRUE(Has(run.out, changed)) << run.out;
  // "InitLum" leaves 3 slots filled; the profile step then adds one, clears two and replaces one,
  // so 3 + 1 - 2 = 2 remain. A count taken before that step would say 3.
  EXPECT_TRUE(Has(run.out, "slots filled: 2 of 76, as the library's calls see them after \"InitLum\" and "
                           "\"InitLumProfile\"\n"))
      << run.out;
  EXPECT_TRUE(Has(SlotGroups(run.out).core, "    filled: eglGetDisplay, eglSwapBuffers\n    null:   eglGetError, "
                                            "eglInitialize, "))
      << run.out;
  const ToolRun json = CheckDriver(Fixture("profile_changes_driver"), true);
  EXPECT_TRUE(Has(json.out, "\"changedSlots\":4,\"changed\":{\"eglGetError\":\"cleared\",\"eglGetDisplay\":"
                            "\"filled\",\"eglQueryString\":\"cleared\",\"eglSwapBuffers\":\"replaced\"}"))
      << json.out;
  EXPECT_TRUE(Has(json.out, "\"slotsFilled\":[\"eglGetDisplay\",\"eglSwapBuffers\"]")) << json.out;

  // Here "InitLum" returns 0 and the profile step still changes the table, so the failure message
  // has to list the 2 slots left after it, not the 3 that "InitLum" filled.
  const ToolRun failed = CheckDriver(Fixture("result0_profile_changes_driver"));
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_TRUE(Has(failed.out, changed)) << failed.out;
  EXPECT_TRUE(Has(failed.out, "yet it will use the 2 filled slots: eglGetDisplay, eglSwapBuffers\n")) << failed.out;
  const ToolRun failedJson = CheckDriver(Fixture("result0_profile_changes_driver"), true);
  // The message holds quotation marks, which JSON writes with a backslash; the doubled backslashes
  // stand for that one character.
  EXPECT_TRUE(Has(failedJson.out, "(and as \\\"InitLumProfile\\\", which the next call runs, changed them)"))
      << failedJson.out;
}

// A constructor or destructor imported in two variants (C1 and C2, D1 and
// D2) is one line, and one name in the count.
TEST(DriverCheck, ListsEachImportedNameOnce) {
  const ToolRun run = CheckDriver(Fixture("core_driver"));
  // The five are `LumCalloc`, `LumFree`, `InsertEntryAfterNode`, the constructor and the
  // destructor. Counting symbols instead of readable names would give more, as both variants of
  // the last two are imported.
  EXPECT_TRUE(Has(run.out, "names taken from the library: 5\n")) << run.out;
  for (const std::string name : {"LumLinkedList::LumLinkedList()", "LumLinkedList::~LumLinkedList()"}) {
    const size_t first = run.out.find(name);
    EXPECT_NE(first, std::string::npos) << name << "\n" << run.out;
    EXPECT_EQ(run.out.find(name, first + 1), std::string::npos) << name << "\n" << run.out;
  }
}

TEST(DriverCheck, JsonCarriesTheSameFindings) {
  const ToolRun good = CheckDriver(Fixture("good_driver"), true);
  EXPECT_EQ(good.status, 0);
  for (const char* text : {"\"usable\":true", "\"result\":1", "\"initLumProfile\":{\"found\":true",
                           "\"slotsFilled\":[\"eglGetError\",\"eglQueryString\",\"eglSwapBuffers\"]",
                           "\"demangled\":\"LumFree(void*, unsigned int)\",\"resolves\":\"library\""}) {
    EXPECT_NE(good.out.find(text), std::string::npos) << text << "\n" << good.out;
  }
  const ToolRun rtti = CheckDriver(Fixture("rtti_driver"), true);
  EXPECT_EQ(rtti.status, 1);
  for (const char* text : {"\"usable\":false", "\"loaded\":false",
                           "{\"symbol\":\"_ZTI13LumLinkedList\",\"demangled\":\"typeinfo for LumLinkedList\","
                           "\"resolves\":\"unresolved\"}"}) {
    EXPECT_NE(rtti.out.find(text), std::string::npos) << text << "\n" << rtti.out;
  }
  // The first newline must also be the last character, so the whole JSON text is one line that
  // ends with a newline.
  EXPECT_EQ(rtti.out.find('\n'), rtti.out.size() - 1) << "one line";
}

// Copies of the good driver with a patched header, and files that are no
// driver at all, are turned away before anything is loaded.
TEST(DriverCheck, TurnsAwayFilesTheLibraryCannotLoad) {
  lum_test::ScratchDir dir;
  const std::string good = ReadAll(Fixture("good_driver"));
  // The patches below write to bytes 4 to 19 of the 64-byte ELF header. The test stops here if the
  // fixture is missing or cut short, because indexing an empty string would be out of range.
  ASSERT_GT(good.size(), 64u);
  std::string wide32 = good;
  wide32[EI_CLASS] = ELFCLASS32;
  std::string otherMachine = good;
  // The machine is a two-byte field at offset 18, low byte first, and the copy gets the one this
  // build is not for. On x86-64 (62) it becomes 183, stored as b7 00. The test compares with 62
  // because 183 does not fit a signed `char` and would never be equal there.
  const uint16_t machine = good[18] == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  otherMachine[18] = static_cast<char>(machine & 0xff);
  otherMachine[19] = static_cast<char>(machine >> 8);
  std::string object = good;
  // Byte 16 is the low byte of the file type; the high byte is already zero, since a shared
  // library has type 3, so this one write makes it ET_REL (1).
  object[16] = ET_REL;
  dir.WriteFile("wide32.so", wide32);
  dir.WriteFile("other.so", otherMachine);
  dir.WriteFile("object.o", object);
  dir.WriteFile("text.so", "INPUT(-lfoo)\n");
  // `pie` and `otherName` are named variables because the table below keeps only pointers into
  // them.
  const std::string pie = Fixture("pie_program");
  const std::string otherName = machine == EM_AARCH64 ? "built for 64-bit Arm (aarch64); the library here is x86-64"
                                                      : "built for x86-64; the library here is 64-bit Arm";
  const Case cases[] = {
      {"wide32.so", 1, {"a 32-bit ELF file", "64-bit drivers only"}},
      {"other.so", 1, {otherName.c_str()}},
      {"object.o", 1, {"an object file (ET_REL), not a shared library"}},
      {pie.c_str(),
       1,
       {", position-independent executable\n", "a program (position-independent executable), not a shared library",
        "link the driver with -shared"}},
      {"text.so", 1, {"text.so at offset 0 (0x0): not an ELF file"}},
      {"missing.so", 1, {"cannot read missing.so: No such file or directory"}},
      {".", 1, {"cannot read .: is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The path goes to the tool just as written, so a bare name such as "text.so" is looked up in
    // the working directory the child inherits. The messages can then be compared with the same
    // bare name in them.
    const ToolRun run = CheckDriver(c.fixture);
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const char* text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // Nothing was loaded: no load line.
    EXPECT_EQ(run.out.find("load:"), std::string::npos) << run.out;
    // A file turned away this early must not also get the advice meant for a driver that was
    // linked without the library.
    EXPECT_EQ(run.out.find("-lLUMEGL_talven"), std::string::npos) << run.out;
  }
}

TEST(DriverCheck, BadUsageExitsTwo) {
  // An unknown option, two drivers, a timeout of zero, and two options that lack their value.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"a.so", "b.so"}, {"--timeout", "0", "a.so"}, {"--timeout"}, {"--library"}};
  for (const auto& args : bad) {
    const ToolRun run = Check(args);
    EXPECT_EQ(run.status, 2) << args[0];
    // Standard output has to stay empty on bad usage, so a caller that reads the report or the
    // JSON from it never receives a usage message instead.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  const ToolRun help = Check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  // No argument: the fixed driver path, which this host does not have.
  const ToolRun fixed = Check({"--library", LUM_SHIPPED_LIBRARY});
  EXPECT_NE(fixed.out.find("driver:   /vendor/lib64/egl/libLUMGLESv2_talven.so"), std::string::npos) << fixed.out;
}

TEST(DriverCheck, TheHostDriverPasses) {
#if defined(LUM_HOST_DRIVER)
  // The macro holds the path of a driver built for this host, so this test covers a complete
  // driver, not a fixture. Besides the passing status there must be no problem and no warning.
  const ToolRun run = CheckDriver(LUM_HOST_DRIVER);
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* text : {"load:     ok", "InitLum:  returned 1", "InitLumProfile: present", "eglSwapBuffers",
                           "LumProcessKHRPrint(", "would load and use"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("problem:"), std::string::npos) << run.out;
  // It serves every slot a client calls first.
  EXPECT_EQ(run.out.find("warning:"), std::string::npos) << run.out;
#else
  GTEST_SKIP() << "the host driver is built for host builds only";
#endif
}

}  // namespace
