// CPU list parsing. The text is untrusted in the sense that a broken or
// hostile sysfs (or a test fixture) may hold anything: no number wraps, no
// shift reaches bit 32, and no range is walked CPU by CPU.
#include "os/cpu_list.h"

namespace lum_os {

namespace {

constexpr uint32_t kMaskBits = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the run of digits at `*at`, saturating at UINT32_MAX.
uint32_t ReadNumber(const char* text, size_t length, size_t* at) {
  uint64_t value = 0;
  while (*at < length && IsDigit(text[*at])) {
    value = value * 10 + static_cast<uint64_t>(text[*at] - '0');
    if (value > UINT32_MAX) value = UINT32_MAX;
    ++*at;
  }
  return static_cast<uint32_t>(value);
}

// Bits first..last (inclusive) of the mask, the part below 32 only.
uint32_t MaskBits(uint32_t first, uint32_t last) {
  if (first >= kMaskBits || first > last) return 0;
  if (last >= kMaskBits) last = kMaskBits - 1;
  const uint32_t upTo = last == kMaskBits - 1 ? ~uint32_t{0} : (uint32_t{1} << (last + 1)) - 1;
  return upTo & ~((uint32_t{1} << first) - 1);
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

}  // namespace

uint32_t ParseOnlineCpuList(const char* text, size_t length, uint32_t* mask) {
  uint32_t bits = 0;
  uint32_t count = 0;
  uint32_t single = 0;
  bool rangePending = false;
  for (size_t at = 0; at < length;) {
    if (text[at] == '-') {
      rangePending = true;
      ++at;
      continue;
    }
    if (!IsDigit(text[at])) {  // separators and anything else: passed over
      ++at;
      continue;
    }
    const uint32_t value = ReadNumber(text, length, &at);
    if (rangePending) {
      // The range began with the last single number, which is counted already.
      if (value > single) {
        bits |= MaskBits(single + 1, value);
        count = SaturatingAdd(count, value - single);
      }
      rangePending = false;
    } else {
      bits |= MaskBits(value, value);
      count = SaturatingAdd(count, 1);
      single = value;
    }
  }
  *mask = bits;
  return count;
}

uint32_t ParsePresentCpuList(const char* text, size_t length) {
  uint32_t start = 0;
  bool rangePending = false;
  for (size_t at = 0; at < length;) {
    if (text[at] == '-') {
      rangePending = true;
      ++at;
      continue;
    }
    if (!IsDigit(text[at])) {
      ++at;
      continue;
    }
    const uint32_t value = ReadNumber(text, length, &at);
    if (rangePending) {
      // A reversed range would wrap to billions; it counts as no range.
      if (value < start) return 1;
      const uint64_t size = uint64_t{value} - start + 1;
      return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    }
    start = value;
  }
  return 1;
}

}  // namespace lum_os
