// Staging of a device root for the library's host test flavour, which
// resolves every fixed device path under the current directory.
#pragma once

#include <string>

namespace lumrun {

// Where the staged files go, relative to the root.
inline constexpr char kDriverPath[] = "vendor/lib64/egl/libLUMGLESv2_talven.so";
inline constexpr char kLogDir[] = "data/misc/gpu";
inline constexpr char kPropertyFile[] = "data/local.prop";
inline constexpr char kLibDir[] = "lib";

// What a file holds, as far as staging cares.
enum class ElfExports { kNotElf, kNo, kYes };

// Whether the ELF shared object at `path` defines the dynamic symbol `name`.
// Reads the section headers and the dynamic symbol table only, each checked
// against the file's size first.
ElfExports DefinesDynamicSymbol(const std::string& path, const char* name);

// Makes `root` (absolute) a device root: the driver at kDriverPath,
// `platformEgl` (the platform libEGL, which loads the library by its soname)
// as lib/libEGL.so.1 and lib/libEGL.so, `library` as lib/libLUMEGL_talven.so,
// and lib/libGLESv2.so.2 and lib/libGLESv2.so as links to the staged driver
// when `gles` (else any such links are removed).
// Existing links are replaced; anything else in their place is an error.
// Returns "" or what went wrong.
std::string StageRoot(const std::string& root, const std::string& platformEgl, const std::string& library,
                      const std::string& driver, bool gles);

// Sets debug.lum.binlog=1 in the root's property file, keeping its other lines.
std::string EnableBinlog(const std::string& root);

// Removes the tree at `path` without following links.
bool RemoveTree(const std::string& path);

}  // namespace lumrun
