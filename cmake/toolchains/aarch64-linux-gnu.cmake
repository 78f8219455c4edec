# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
#
# The C library and libstdc++ come with the cross compiler under
# /usr/aarch64-linux-gnu; other arm64 libraries (zlib) come from Debian's
# multiarch packages (zlib1g-dev:arm64) under /usr/lib/aarch64-linux-gnu.
# Programs built here run on the host under qemu-aarch64 user-mode
# emulation: CTest and the GoogleTest discovery start every test binary
# through CMAKE_CROSSCOMPILING_EMULATOR.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(LUM_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
  "The cross compiler's arm64 C library and libstdc++; qemu-aarch64's -L prefix")

# Libraries only from the arm64 trees, the cross compiler's own and the
# multiarch one; headers from /usr/include, which the cross compiler searches
# anyway (arm64-specific ones are in /usr/include/aarch64-linux-gnu). A search
# path inside a root is kept as it is; any other is moved under the roots, so
# the host's /usr/lib/x86_64-linux-gnu, /usr/lib and /usr/local are never
# searched. Programs (build tools) are the host's.
set(CMAKE_FIND_ROOT_PATH ${LUM_AARCH64_SYSROOT} /usr/lib/aarch64-linux-gnu /usr/include)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(LUM_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static
  DOC "User-mode emulator that runs the arm64 test binaries (Debian: qemu-user)")
if(LUM_QEMU_AARCH64)
  # -L makes the emulated dynamic linker the cross compiler's. The C library
  # must be the one built with that linker, but zlib1g:arm64 brings
  # Debian's multiarch libc6:arm64, whose libc.so.6 the linker would
  # otherwise find first: a linker and a libc.so.6 from different builds
  # disagree on their private state (pthread_create then loops for ever).
  # LD_LIBRARY_PATH puts the cross C library and libstdc++ first; zlib still
  # comes from the multiarch tree. LUM_EMULATOR tells the tests that they
  # run emulated (tests/support/emulation.h).
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${LUM_QEMU_AARCH64} -L ${LUM_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${LUM_AARCH64_SYSROOT}/lib
    -E LUM_EMULATOR=qemu-aarch64)
else()
  message(WARNING "qemu-aarch64 not found (Debian: qemu-user): the arm64 tests cannot run here")
endif()
