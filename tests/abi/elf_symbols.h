// Reads the dynamic symbol table and needed libraries of an ELF64 shared
// library, without external tools.
#pragma once

#include <string>
#include <vector>

namespace lum_test {

struct ElfDynamicInfo {
  std::vector<std::string> defined;    // global/weak, default or protected visibility
  std::vector<std::string> undefined;  // references to other objects
  std::vector<std::string> needed;     // DT_NEEDED entries
};

// False with `error` set when the file is not a readable ELF64 object.
bool ReadElfDynamicInfo(const std::string& path, ElfDynamicInfo* info, std::string* error);

// The demangled form of a symbol name, or the name itself.
std::string Demangle(const std::string& name);

}  // namespace lum_test
