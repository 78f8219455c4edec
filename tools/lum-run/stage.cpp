#include "tools/lum-run/stage.h"

#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace lumrun {
namespace {

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool ReadAt(int fd, void* out, size_t size, uint64_t offset, uint64_t fileSize) {
  if (offset > fileSize || size > fileSize - offset) return false;
  return pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

std::string Failed(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

// mkdir -p, for absolute paths.
std::string MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return part + " exists and is not a directory";
    } else if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      return Failed("cannot create", part);
    }
    if (slash == std::string::npos) return "";
  }
}

// Puts a link to `target` at `at`, replacing a link there (never a file:
// whatever else is there belongs to someone). Renamed into place, so that a
// second run staging the same root at the same time finds a link either way.
std::string PlaceLink(const std::string& target, const std::string& at) {
  struct stat st;
  if (lstat(at.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    return at + " exists and is not a link; remove it or choose another root";
  }
  const std::string temporary = at + ".lum-run." + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) return Failed("cannot create the link", temporary);
  if (rename(temporary.c_str(), at.c_str()) != 0) {
    std::string error = Failed("cannot create the link", at);
    unlink(temporary.c_str());
    return error;
  }
  return "";
}

// A "debug.lum.binlog = ..." line of the property file.
bool IsBinlogLine(const std::string& line) {
  static const std::string kKey = "debug.lum.binlog";
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, kKey.size(), kKey) != 0) return false;
  i = line.find_first_not_of(" \t", i + kKey.size());
  return i != std::string::npos && line[i] == '=';
}

}  // namespace

ElfExports DefinesDynamicSymbol(const std::string& path, const char* name) {
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return ElfExports::kNotElf;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  Elf64_Ehdr eh;
  if (!ReadAt(file.fd, &eh, sizeof eh, 0, size) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
    return ElfExports::kNotElf;
  }
  // A 32-bit object cannot be a driver of this library; it exports nothing it can use.
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) return ElfExports::kNo;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  if (!ReadAt(file.fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff, size)) {
    return ElfExports::kNo;
  }
  const size_t nameLength = strlen(name);
  std::vector<char> candidate(nameLength + 1);
  for (const Elf64_Shdr& symtab : sections) {
    if (symtab.sh_type != SHT_DYNSYM || symtab.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[symtab.sh_link];
    const uint64_t count = symtab.sh_size / sizeof(Elf64_Sym);
    for (uint64_t i = 1; i < count; ++i) {
      Elf64_Sym sym;
      if (!ReadAt(file.fd, &sym, sizeof sym, symtab.sh_offset + i * sizeof sym, size)) break;
      if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      // The name and its terminator, within the string table.
      if (strtab.sh_size - sym.st_name < nameLength + 1) continue;
      if (!ReadAt(file.fd, candidate.data(), nameLength + 1, strtab.sh_offset + sym.st_name, size)) continue;
      if (memcmp(candidate.data(), name, nameLength + 1) == 0) return ElfExports::kYes;
    }
  }
  return ElfExports::kNo;
}

std::string StageRoot(const std::string& root, const std::string& platformEgl, const std::string& library,
                      const std::string& driver, bool gles) {
  const std::string driverLink = root + "/" + kDriverPath;
  for (const std::string& dir :
       {driverLink.substr(0, driverLink.rfind('/')), root + "/" + kLibDir, root + "/" + kLogDir}) {
    std::string error = MakeDirs(dir);
    if (!error.empty()) return error;
  }
  const std::string lib = root + "/" + kLibDir + "/";
  // The program's libEGL is the platform's, in front of the library, which
  // it and the driver load by the library's soname. libEGL.so and
  // libGLESv2.so too, for programs that dlopen the unversioned names.
  for (const auto& [target, at] : {std::pair<std::string, std::string>{driver, driverLink},
                                   {platformEgl, lib + "libEGL.so.1"},
                                   {platformEgl, lib + "libEGL.so"},
                                   {library, lib + "libLUMEGL_talven.so"}}) {
    std::string error = PlaceLink(target, at);
    if (!error.empty()) return error;
  }
  // Relative, so that the program's libGLESv2 is the staged driver whatever it is later.
  for (const char* name : {"libGLESv2.so.2", "libGLESv2.so"}) {
    const std::string gl = lib + name;
    std::string error;
    struct stat st;
    if (gles) {
      error = PlaceLink(std::string("../") + kDriverPath, gl);
    } else if (lstat(gl.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && unlink(gl.c_str()) != 0) {
      error = Failed("cannot remove", gl);
    }
    if (!error.empty()) return error;
  }
  return "";
}

std::string EnableBinlog(const std::string& root) {
  const std::string path = root + "/" + kPropertyFile;
  std::string kept;
  {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // A later line for the same key would win anyway; dropping the old ones keeps the file short.
      if (IsBinlogLine(line)) continue;
      kept += line + "\n";
    }
  }
  std::ofstream out(path, std::ios::trunc);
  out << kept << "debug.lum.binlog=1\n";
  out.close();
  if (!out) return Failed("cannot write", path);
  return "";
}

bool RemoveTree(const std::string& path) {
  return nftw(
             path.c_str(),
             [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace lumrun
