/*
 * Reads an ELF file with plain file reads, without loading it, and fills an ElfImage with its
 * header facts, needed libraries and symbols. The checks go from general to specific: a regular
 * file, the magic number, class and byte order, then type and machine; section tables follow only
 * for 64-bit little-endian files. Each section header is looked at in turn, and symbol tables and
 * dynamic sections go to their own parsers, which load every table through one bounds-checked
 * helper. The first failure is stored in the shared image and ends the reading, so what was
 * gathered before it stays in the result.
 */
#include "tools/lum-driver-check/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumcheck {
namespace {

// Owns the descriptor. Copying is deleted because two owners would close it twice.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

  // Reads exactly `size` bytes at `offset`; false when the file is shorter.
  bool Read(uint64_t offset, void* out, uint64_t size) const {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
      // pread may return fewer bytes than asked, so the loop moves on by what it got. Zero means
      // the end of the file and counts as failure.
      const ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<uint64_t>(got);
      size -= static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Holds references only, so the file and the image must outlive it. A method that returns false
// has already stored the reason in the image.
struct Reader {
  const File& file;
  ElfImage& image;

  // Returns false so that a caller can record the error and leave in one statement.
  bool Fail(uint64_t offset, const std::string& why) {
    image.error = why;
    image.errorOffset = offset;
    image.errorHasOffset = true;
    return false;
  }

  // A table of the file, checked against the file's size and the cap.
  bool Table(uint64_t offset, uint64_t size, const char* what, std::vector<char>* out) {
    // Comes before the resize below, so a huge claimed size never leads to an allocation.
    if (size > kMaxTableBytes) {
      return Fail(offset, std::string(what) + " of " + std::to_string(size) + " bytes is larger than this tool reads");
    }
    // Compares by subtraction because offset + size could wrap around. In a file of 1000 bytes,
    // offset 900 with size 200 fails, as 200 exceeds the 100 left; the first test keeps the
    // subtraction from going below zero.
    if (offset > image.fileSize || size > image.fileSize - offset) {
      return Fail(offset, std::string(what) + " of " + std::to_string(size) + " bytes runs past the end of the file");
    }
    out->resize(size);
    if (size > 0 && !file.Read(offset, out->data(), size)) return Fail(offset, std::string("cannot read the ") + what);
    return true;
  }

  static std::string Name(const std::vector<char>& strings, uint64_t index) {
    // An index outside the table gives an empty name. strnlen stops at the end of the table, so a
    // last string without its terminator is not read past.
    if (index >= strings.size()) return std::string();
    const char* start = strings.data() + index;
    return std::string(start, strnlen(start, strings.size() - index));
  }

  // For the dynamic table every named symbol is kept, except section and file entries. For the
  // full table only defined, hidden ones are, since they are what the dynamic table does not show.
  bool Symbols(const Elf64_Shdr& section, const std::vector<Elf64_Shdr>& sections, bool dynamic) {
    if (section.sh_entsize != sizeof(Elf64_Sym)) {
      return Fail(section.sh_offset, "symbol table entries of " + std::to_string(section.sh_entsize) + " bytes");
    }
    if (section.sh_link >= sections.size()) return Fail(section.sh_offset, "symbol table without its string table");
    std::vector<char> raw, strings;
    const Elf64_Shdr& stringSection = sections[section.sh_link];
    if (!Table(section.sh_offset, section.sh_size, "symbol table", &raw)) return false;
    if (!Table(stringSection.sh_offset, stringSection.sh_size, "string table", &strings)) return false;
    const size_t count = raw.size() / sizeof(Elf64_Sym);
    // Entry 0 is the reserved null symbol. The division above leaves out an incomplete entry at
    // the end.
    for (size_t i = 1; i < count; ++i) {
      Elf64_Sym sym;
      memcpy(&sym, raw.data() + i * sizeof(sym), sizeof(sym));
      ElfSymbol out;
      out.name = Name(strings, sym.st_name);
      if (out.name.empty()) continue;
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
      const unsigned kind = ELF64_ST_TYPE(sym.st_info);
      if (kind == STT_SECTION || kind == STT_FILE) continue;
      out.defined = sym.st_shndx != SHN_UNDEF;
      out.weak = bind == STB_WEAK;
      // A local symbol counts as hidden whatever its visibility, as it cannot be found from
      // outside the file either.
      out.hidden = bind == STB_LOCAL || visibility == STV_HIDDEN || visibility == STV_INTERNAL;
      out.function = kind == STT_FUNC || kind == STT_GNU_IFUNC;
      if (dynamic) {
        image.dynamicSymbols.push_back(std::move(out));
      } else if (out.defined && out.hidden) {
        image.localSymbols.push_back(std::move(out));
      }
    }
    return true;
  }

  bool Dynamic(const Elf64_Shdr& section, const std::vector<Elf64_Shdr>& sections) {
    if (section.sh_link >= sections.size()) return Fail(section.sh_offset, "dynamic section without its string table");
    std::vector<char> raw, strings;
    const Elf64_Shdr& stringSection = sections[section.sh_link];
    if (!Table(section.sh_offset, section.sh_size, "dynamic section", &raw)) return false;
    if (!Table(stringSection.sh_offset, stringSection.sh_size, "string table", &strings)) return false;
    // The condition admits whole entries only. DT_NULL ends the list even when the section goes on
    // after it.
    for (size_t i = 0; i + sizeof(Elf64_Dyn) <= raw.size(); i += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      memcpy(&entry, raw.data() + i, sizeof(entry));
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) image.needed.push_back(Name(strings, entry.d_un.d_val));
      if (entry.d_tag == DT_SONAME) image.soname = Name(strings, entry.d_un.d_val);
      // The flag by which the dynamic linker refuses to load a program.
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE) != 0) image.pie = true;
    }
    return true;
  }

  bool Sections(const Elf64_Ehdr& header) {
    if (header.e_shoff == 0 || header.e_shnum == 0) return true;  // stripped of section headers
    if (header.e_shentsize != sizeof(Elf64_Shdr)) {
      return Fail(46, "section header entries of " + std::to_string(header.e_shentsize) + " bytes");
    }
    std::vector<char> raw;
    // The count has 16 bits, so the table is at most 65535 entries of 64 bytes, about 4 MB and
    // well under the cap. Table sizes `raw` to match `sections`, which the copy below relies on.
    if (!Table(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), "section header table", &raw)) {
      return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    memcpy(sections.data(), raw.data(), raw.size());
    image.hasSectionHeaders = true;
    for (const Elf64_Shdr& section : sections) {
      bool ok = true;
      if (section.sh_type == SHT_DYNSYM) ok = Symbols(section, sections, true);
      if (section.sh_type == SHT_SYMTAB) ok = Symbols(section, sections, false);
      if (section.sh_type == SHT_DYNAMIC) ok = Dynamic(section, sections);
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace

// A failure is told by a non-empty `error`. Those found before the Reader exists concern the file
// as a whole and carry no offset.
ElfImage ReadElfImage(const std::string& path) {
  ElfImage image;
  File file(path);
  if (file.fd() < 0) {
    image.error = strerror(errno);
    return image;
  }
  struct stat st;
  if (fstat(file.fd(), &st) != 0) {
    image.error = strerror(errno);
    return image;
  }
  // The bounds checks rest on st_size, which gives the length of the contents only for a regular
  // file.
  if (!S_ISREG(st.st_mode)) {
    image.error = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
    return image;
  }
  image.fileSize = static_cast<uint64_t>(st.st_size);
  Reader reader{file, image};

  unsigned char ident[EI_NIDENT] = {};
  if (image.fileSize < EI_NIDENT || !file.Read(0, ident, EI_NIDENT) || memcmp(ident, ELFMAG, SELFMAG) != 0) {
    reader.Fail(0, "not an ELF file (no ELF magic number)");
    return image;
  }
  if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
    reader.Fail(EI_CLASS, "unknown ELF class " + std::to_string(ident[EI_CLASS]));
    return image;
  }
  image.elfClass = ident[EI_CLASS] == ELFCLASS64 ? 64 : 32;
  image.littleEndian = ident[EI_DATA] == ELFDATA2LSB;
  if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
    reader.Fail(EI_DATA, "unknown ELF byte order " + std::to_string(ident[EI_DATA]));
    return image;
  }
  // e_type and e_machine sit at the same place in both classes.
  unsigned char typeAndMachine[4];
  if (!file.Read(16, typeAndMachine, 4)) {
    reader.Fail(16, "the ELF header is cut short");
    return image;
  }
  // Joins two bytes in the file's own order: 3e 00 in a little-endian file and 00 3e in a
  // big-endian one both give 0x3e.
  const auto half = [&](int at) {
    return image.littleEndian ? uint16_t(typeAndMachine[at] | typeAndMachine[at + 1] << 8)
                              : uint16_t(typeAndMachine[at] << 8 | typeAndMachine[at + 1]);
  };
  image.type = half(0);
  image.machine = half(2);
  // Not recorded as an error: the caller sees the class and byte order and decides itself.
  if (image.elfClass != 64 || !image.littleEndian) return image;

  Elf64_Ehdr header;
  if (image.fileSize < sizeof(header) || !file.Read(0, &header, sizeof(header))) {
    reader.Fail(0, "the ELF header is cut short");
    return image;
  }
  // The result can be dropped because a failure is already stored in the image.
  reader.Sections(header);
  return image;
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86-64";
    case EM_AARCH64:
      return "64-bit Arm (aarch64)";
    case EM_386:
      return "32-bit x86";
    case EM_ARM:
      return "32-bit Arm";
    case EM_RISCV:
      return "RISC-V";
    default: {
      char text[32];
      snprintf(text, sizeof(text), "machine 0x%x", machine);
      return text;
    }
  }
}

// Chosen when the tool is compiled; building for another machine stops with an error instead of
// comparing drivers against a wrong value.
uint16_t HostMachine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__riscv)
  return EM_RISCV;
#else
#error "lum-driver-check: unknown host machine"
#endif
}

}  // namespace lumcheck
