// The sysfs CPU list parser on arbitrary bytes, against a plain reference
// written from the list rules with 64-bit arithmetic and a walk over the
// mask's 32 bits.
#include <cstddef>
#include <cstdint>

#include "os/cpu_list.h"

namespace {

// Runs each input through both list parsers and through one reference pass that derives count,
// mask and total together, and traps on any difference so that the fuzzer keeps the input.
struct Reference {
  uint32_t count;
  uint32_t mask;
  uint32_t total;
};

uint64_t Saturate(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : value; }

Reference Parse(const uint8_t* data, size_t size) {
  uint64_t count = 0, single = 0, start = 0;
  uint32_t mask = 0;
  bool pending = false, presentPending = false, presentDone = false;
  uint64_t total = 1;
  for (size_t i = 0; i < size;) {
    if (data[i] == '-') {
      pending = presentPending = true;
      ++i;
      continue;
    }
    if (data[i] < '0' || data[i] > '9') {
      ++i;
      continue;
    }
    uint64_t v = 0;
    // Clamping at every digit keeps v * 10 + 9 far below the 64-bit limit, however long the
    // number.
    for (; i < size && data[i] >= '0' && data[i] <= '9'; ++i) v = Saturate(v * 10 + (data[i] - '0'));
    if (pending) {
      if (v > single) {
        // Starts after the low end, which was already counted as a single: "0-3" counts 1, then 3
        // more, and sets mask 0xF.
        for (uint64_t cpu = single + 1; cpu <= v && cpu < 32; ++cpu) mask |= uint32_t{1} << cpu;
        count += v - single;
      }
      pending = false;
    } else {
      if (v < 32) mask |= uint32_t{1} << v;
      count += 1;
      single = v;
    }
    // Only the first number after a dash fixes the total, measured from the number before it:
    // "0,2-5" gives 5 - 2 + 1 = 4. Without a range it stays 1.
    if (!presentDone) {
      if (presentPending) {
        total = v < start ? 1 : Saturate(v - start + 1);
        presentDone = true;
      } else {
        start = v;
      }
    }
  }
  return {static_cast<uint32_t>(Saturate(count)), mask, static_cast<uint32_t>(total)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  // A non-zero start exposes a parser that leaves the mask unwritten when the input holds no
  // digits.
  uint32_t mask = 0xDEADBEEF;
  const uint32_t count = lum_os::ParseOnlineCpuList(text, size, &mask);
  const uint32_t total = lum_os::ParsePresentCpuList(text, size);
  const Reference expected = Parse(data, size);
  if (count != expected.count || mask != expected.mask || total != expected.total) __builtin_trap();
  // Every bit of the mask is a counted CPU.
  if (static_cast<uint32_t>(__builtin_popcount(mask)) > count || total == 0) __builtin_trap();
  return 0;
}
