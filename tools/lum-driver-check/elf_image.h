// What lum-driver-check reads from a driver file without loading it: the ELF
// header, the libraries it needs, its dynamic symbols (defined and imported)
// and, when the file still has one, its full symbol table (to tell a hidden
// "InitLum" from a missing one).
//
// The reader takes the file as untrusted: every offset and size is checked
// against the file before use, and no table larger than kMaxTableBytes is
// read, so memory stays bounded whatever the file claims.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumcheck {

struct ElfSymbol {
  std::string name;
  bool defined = false;  // in this file (else an import)
  bool weak = false;
  bool hidden = false;  // local binding or hidden/internal visibility
  bool function = false;
};

struct ElfImage {
  // Set when the file cannot be read, is no ELF file or is malformed:
  // "at offset N (0xN): why", or an errno text for the file as a whole.
  std::string error;
  uint64_t errorOffset = 0;
  bool errorHasOffset = false;

  uint64_t fileSize = 0;
  int elfClass = 0;  // 32 or 64
  bool littleEndian = true;
  uint16_t type = 0;     // ET_*
  uint16_t machine = 0;  // EM_*
  bool pie = false;      // ET_DYN marked DF_1_PIE: a program, not a library
  std::string soname;
  std::vector<std::string> needed;
  std::vector<ElfSymbol> dynamicSymbols;
  std::vector<ElfSymbol> localSymbols;  // from .symtab, when present
  bool hasSectionHeaders = false;
};

inline constexpr uint64_t kMaxTableBytes = 64u << 20;

// Reads the header always; the sections only for a 64-bit little-endian file
// (the only kind the library can load).
ElfImage ReadElfImage(const std::string& path);

// "x86-64", "64-bit Arm", ... or "machine 0xNN".
std::string MachineName(uint16_t machine);
// The machine this tool (and the library beside it) is built for.
uint16_t HostMachine();

}  // namespace lumcheck
