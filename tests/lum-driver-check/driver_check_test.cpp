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

struct ToolRun {
  int status = -1;
  std::string out;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool; standard output is captured, standard error (the driver's
// own messages) passes through to the test log.
ToolRun Check(const std::vector<std::string>& args) {
  char outPath[] = "/tmp/lum_driver_check_XXXXXX";
  const int fd = mkstemp(outPath);
  EXPECT_GE(fd, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    std::vector<std::string> words;
#if defined(LUM_DRIVER_CHECK_EMULATOR)
    std::stringstream emulator(LUM_DRIVER_CHECK_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');) words.push_back(word);
#endif
    words.push_back(LUM_DRIVER_CHECK_TOOL);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  ToolRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(outPath);
  unlink(outPath);
  return run;
}

std::string Fixture(const char* name) { return std::string(LUM_BROKEN_DRIVER_DIR) + "/" + name + ".so"; }

ToolRun CheckDriver(const std::string& driver, bool json = false) {
  std::vector<std::string> args = {"--library", LUM_SHIPPED_LIBRARY};
  if (json) args.push_back("--json");
  args.push_back(driver);
  return Check(args);
}

struct Case {
  const char* fixture;
  int status;
  std::vector<const char*> says;
};

TEST(DriverCheck, EachBrokenDriverGetsItsReason) {
  const Case cases[] = {
      {"good_driver",
       0,
       {"InitLum:  returned 1", "slots filled: 3 of 76", "InitLumProfile: present",
        "LumCalloc(unsigned long, unsigned int, LumMemType)", "would load and use"}},
      {"no_init_driver", 1, {"\"InitLum\" is missing", "InitLumProfile: absent"}},
      {"mangled_driver", 1, {"only C++-mangled, as _Z7InitLumPv (InitLum(void*))", "extern \"C\""}},
      {"hidden_driver", 1, {"\"InitLum\" is defined but not exported (hidden visibility)"}},
      {"result0_driver", 1, {"InitLum:  returned 0", "\"InitLum\" returned 0; the library takes anything but 1"}},
      {"empty_driver", 1, {"slots filled: 0 of 76", "filled no slot"}},
      {"crash_driver", 1, {"while in \"InitLum\""}},
      {"rtti_driver",
       1,
       {"load:     refused", "undefined symbol: _ZTI13LumLinkedList",
        "_ZTI13LumLinkedList  (typeinfo for LumLinkedList)", "-fno-rtti"}},
      {"unresolved_driver", 1, {"load:     refused", "_Z17LumNoSuchFunctioni  (LumNoSuchFunction(int))"}},
      {"unlinked_driver", 1, {"does not link libLUMEGL_talven.so (no NEEDED entry)", "-lLUMEGL_talven"}},
      // Any result but 1 is a failure, not only 0.
      {"result2_driver", 1, {"InitLum:  returned 2", "\"InitLum\" returned 2; the library takes anything but 1"}},
      {"result_minus1_driver",
       1,
       {"InitLum:  returned -1", "\"InitLum\" returned -1; the library takes anything but 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun run = CheckDriver(Fixture(c.fixture));
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const char* text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    if (c.status != 0) EXPECT_NE(run.out.find("would not use this driver"), std::string::npos) << run.out;
  }
}

// Every strong unresolved name is named, wherever the linker put it in the
// symbol table; the weak ones, which resolve to null, are not.
TEST(DriverCheck, NamesEveryStrongUnresolvedImport) {
  const ToolRun run = CheckDriver(Fixture("unresolved_many_driver"));
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("load:     refused"), std::string::npos) << run.out;
  for (const char* name : {"Alpha", "Bravo", "Kilo", "Uniform", "Zulu"}) {
    const std::string symbol = std::string("LumNoSuch") + name;
    const std::string mangled = "_Z" + std::to_string(symbol.size()) + symbol + "i";
    EXPECT_NE(run.out.find("  " + mangled + "  (" + symbol + "(int))"), std::string::npos) << name << "\n"
                                                                                            << run.out;
  }
  EXPECT_EQ(run.out.find("WeakOne"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("WeakTwo"), std::string::npos) << run.out;
}

TEST(DriverCheck, GivesUpOnADriverThatHangs) {
  const ToolRun run = Check({"--library", LUM_SHIPPED_LIBRARY, "--timeout", "1", Fixture("hang_driver")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("the driver did not finish within 1 s, while in \"InitLum\""), std::string::npos) << run.out;
}

TEST(DriverCheck, NamesTheFilledAndTheNullSlots) {
  const ToolRun run = CheckDriver(Fixture("good_driver"));
  const size_t filled = run.out.find("slots filled:");
  const size_t null = run.out.find("slots left null");
  ASSERT_NE(filled, std::string::npos);
  ASSERT_NE(null, std::string::npos);
  const std::string filledPart = run.out.substr(filled, null - filled);
  const std::string nullPart = run.out.substr(null, run.out.find("imports") - null);
  EXPECT_NE(filledPart.find("eglGetError, eglQueryString, eglSwapBuffers"), std::string::npos) << run.out;
  EXPECT_NE(nullPart.find("73"), std::string::npos) << run.out;
  for (const char* name : {"eglGetDisplay", "InitClientCallback", "eglSetDamageRegionKHR"}) {
    EXPECT_NE(nullPart.find(name), std::string::npos) << name;
    EXPECT_EQ(filledPart.find(name), std::string::npos) << name;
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
  EXPECT_EQ(rtti.out.find('\n'), rtti.out.size() - 1) << "one line";
}

// Copies of the good driver with a patched header, and files that are no
// driver at all, are turned away before anything is loaded.
TEST(DriverCheck, TurnsAwayFilesTheLibraryCannotLoad) {
  lum_test::ScratchDir dir;
  const std::string good = ReadAll(Fixture("good_driver"));
  ASSERT_GT(good.size(), 64u);
  std::string wide32 = good;
  wide32[EI_CLASS] = ELFCLASS32;
  std::string otherMachine = good;
  const uint16_t machine = good[18] == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  otherMachine[18] = static_cast<char>(machine & 0xff);
  otherMachine[19] = static_cast<char>(machine >> 8);
  std::string object = good;
  object[16] = ET_REL;
  dir.WriteFile("wide32.so", wide32);
  dir.WriteFile("other.so", otherMachine);
  dir.WriteFile("object.o", object);
  dir.WriteFile("text.so", "INPUT(-lfoo)\n");
  const std::string otherName = machine == EM_AARCH64 ? "built for 64-bit Arm (aarch64); the library here is x86-64"
                                                      : "built for x86-64; the library here is 64-bit Arm";
  const Case cases[] = {
      {"wide32.so", 1, {"a 32-bit ELF file", "64-bit drivers only"}},
      {"other.so", 1, {otherName.c_str()}},
      {"object.o", 1, {"an object file (ET_REL), not a shared library"}},
      {"text.so", 1, {"text.so at offset 0 (0x0): not an ELF file"}},
      {"missing.so", 1, {"cannot read missing.so: No such file or directory"}},
      {".", 1, {"cannot read .: is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun run = CheckDriver(c.fixture);
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const char* text : c.says) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // Nothing was loaded: no load line.
    EXPECT_EQ(run.out.find("load:"), std::string::npos) << run.out;
  }
}

TEST(DriverCheck, BadUsageExitsTwo) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"a.so", "b.so"}, {"--timeout", "0", "a.so"}, {"--timeout"}, {"--library"}};
  for (const auto& args : bad) {
    const ToolRun run = Check(args);
    EXPECT_EQ(run.status, 2) << args[0];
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
  const ToolRun run = CheckDriver(LUM_HOST_DRIVER);
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* text : {"load:     ok", "InitLum:  returned 1", "InitLumProfile: present", "eglSwapBuffers",
                           "LumProcessKHRPrint(", "would load and use"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find("problem:"), std::string::npos) << run.out;
#else
  GTEST_SKIP() << "the host driver is built for host builds only";
#endif
}

}  // namespace
