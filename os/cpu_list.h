// The kernel's CPU list text ("0-3,6"), parsed as the CPU count services
// read it. Hidden inside the library; the fuzz target compiles it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lum_os {

// Online list: every single number and range end counts; CPUs below 32 set
// their bit in `*mask`, which starts at 0. Reversed ranges add nothing.
// Numbers and the count saturate at UINT32_MAX instead of wrapping.
uint32_t ParseOnlineCpuList(const char* text, size_t length, uint32_t* mask);

// Present list: the size of its first range; 1 when it has none, or when
// that range is reversed. Saturates at UINT32_MAX.
uint32_t ParsePresentCpuList(const char* text, size_t length);

}  // namespace lum_os
