// The shipped library on a host without a driver at its fixed path.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "lum_egl_entry.h"
#include "tests/entry/golden_table.h"

namespace lum_entry_test {
namespace {

// Checks the built library from outside: what its exports answer with no driver present, which
// symbols the dynamic linker finds in it, and what its ELF headers ask for. For the last,
// dl_iterate_phdr hands each loaded object to InspectObject, which gathers its findings in one
// TlsFacts that the test reads after the walk.
constexpr char kShippedDriverPath[] = "/vendor/lib64/egl/libLUMGLESv2_talven.so";

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction would wrap for a text shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(EntryShipped, WithoutDriverEveryExportReturnsItsFallback) {
  if (access(kShippedDriverPath, F_OK) == 0) GTEST_SKIP() << "a driver is installed on this machine";
  ExpectEveryExportFallsBack();
  EXPECT_EQ(EglEntry::s_hModule, nullptr);
  EXPECT_EQ(EglEntry::s_eglLumIf.size, 0u);
}

TEST(EntryShipped, EveryExportIsFoundUnderItsUnmangledName) {
  // RTLD_NOLOAD yields a handle only if the library is already mapped, so this finds the copy the
  // test runs against; it still takes a reference, which the dlclose below gives back.
  void* library = dlopen(LUM_SHIPPED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const GoldenRow& row : kGoldenTable) {
    const char* const name = row.name;
    void* address = dlsym(library, name);
    ASSERT_NE(address, nullptr) << name;
    EXPECT_EQ(address, row.exportAddress) << name;
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0) << name;
    // A lookup through a handle also searches the library's dependencies, so finding the name does
    // not yet prove that this library defines it.
    EXPECT_TRUE(EndsWith(info.dli_fname, "libLUMEGL_talven.so")) << name << " in " << info.dli_fname;
  }
  // The C++ side of the entry, under its mangled names.
  for (const char* name : {"_ZN8EglEntry16getEglLumIfFuncsEv", "_ZN8EglEntry21releaseEglLumIfThreadEv",
                           "_ZN8EglEntry10s_eglLumIfE", "_ZN8EglEntry9s_hModuleE", "_ZN8EglEntry12s_threadListE",
                           "_ZN8EglEntry11s_processIdE", "_ZN8EglEntry15s_eglLumIfMutexE", "_Z16ValidateEglTypesv",
                           "_ZN18EglEntryThreadListC1Ev", "_ZN18EglEntryThreadListD0Ev", "_ZTV18EglEntryThreadList"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

struct TlsFacts {
  bool found = false;
  bool hasTls = false;
  bool staticTls = false;
  bool libEglLoaded = false;
};

int InspectObject(dl_phdr_info* info, size_t, void* data) {
  auto* facts = static_cast<TlsFacts*>(data);
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (name.find("libEGL") != std::string::npos) facts->libEglLoaded = true;
  // Returning 0 keeps dl_iterate_phdr going, so a libEGL is noticed whether it comes before or
  // after this library.
  if (!EndsWith(name, "/libLUMEGL_talven.so")) return 0;
  facts->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) facts->hasTls = true;
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_STATIC_TLS) != 0) facts->staticTls = true;
    }
  }
  return 0;
}

// The library may be loaded with dlopen, where initial-exec thread-locals
// are refused: its thread-local must not ask for static TLS. It never pulls
// in the system's EGL either.
TEST(EntryShipped, TheLibraryNeedsNoStaticTlsAndNoSystemEgl) {
  // Called before the walk so that anything this call loads is already in the list.
  eglGetError();
  TlsFacts facts;
  dl_iterate_phdr(InspectObject, &facts);
  ASSERT_TRUE(facts.found);
  EXPECT_TRUE(facts.hasTls);
  EXPECT_FALSE(facts.staticTls);
  EXPECT_FALSE(facts.libEglLoaded);
}

}  // namespace
}  // namespace lum_entry_test
