/*
 * Loads a whole ELF64 file into memory and lists its dynamic symbols and the libraries it needs,
 * all through copies bounded by the file's size. ReadElfDynamicInfo checks the header, copies out
 * the section table, then walks the dynamic symbol and dynamic sections, taking names from the
 * string table each one links to. Results are appended to the caller's vectors, which are not
 * cleared first. Demangle works on its own and turns a listed name into its C++ form.
 */
#include "tests/abi/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lum_test {

namespace {

template <typename T>
bool ReadAt(const std::vector<char>& file, uint64_t offset, T* out) {
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  // Copied rather than cast, since a file offset need not be aligned for T.
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

std::string StringAt(const std::vector<char>& file, const Elf64_Shdr& table, uint32_t index) {
  if (index >= table.sh_size || table.sh_offset + table.sh_size > file.size()) return {};
  const char* start = file.data() + table.sh_offset + index;
  // The length stops at the table's end, so a name without a NUL cannot run past it.
  return std::string(start, strnlen(start, table.sh_size - index));
}

}  // namespace

bool ReadElfDynamicInfo(const std::string& path, ElfDynamicInfo* info, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header;
  // A file that cannot be opened reads as empty and fails here too.
  if (!ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    *error = "not an ELF64 file: " + path;
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!ReadAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) {
      *error = "truncated section table";
      return false;
    }
  }
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (section.sh_type == SHT_DYNSYM) {
      // Entry 0 of an ELF symbol table is the reserved null symbol, so the walk starts at entry 1.
      for (uint64_t off = sizeof(Elf64_Sym); off + sizeof(Elf64_Sym) <= section.sh_size;
           off += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        if (!ReadAt(file, section.sh_offset + off, &sym)) break;
        int binding = ELF64_ST_BIND(sym.st_info);
        int visibility = ELF64_ST_VISIBILITY(sym.st_other);
        if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
        std::string name = StringAt(file, strings, sym.st_name);
        if (sym.st_shndx == SHN_UNDEF) {
          info->undefined.push_back(name);
        } else if (visibility == STV_DEFAULT || visibility == STV_PROTECTED) {
          info->defined.push_back(name);
        }
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= section.sh_size; off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn dyn;
        if (!ReadAt(file, section.sh_offset + off, &dyn) || dyn.d_tag == DT_NULL) break;
        if (dyn.d_tag == DT_NEEDED) {
          info->needed.push_back(StringAt(file, strings, static_cast<uint32_t>(dyn.d_un.d_val)));
        }
      }
    }
  }
  return true;
}

std::string Demangle(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  // Plain C names do not demangle and come back unchanged.
  if (status != 0 || text == nullptr) return name;
  std::string result(text);
  std::free(text);
  return result;
}

}  // namespace lum_test
