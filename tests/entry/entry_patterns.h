// Values that the entry tests and the fake drivers agree on: a distinct
// argument value for every (slot, position) and a distinct result for every
// slot. The high half of each 64-bit value differs from the low half, so an
// argument cut to 32 bits on the way is caught; 32-bit parameters get the low
// half.
#pragma once

#include <cstdint>
#include <type_traits>

namespace lum_entry_test {

constexpr uint64_t ArgBits(uint32_t slot, uint32_t position) {
  return 0xA500000000000000ull | (uint64_t{slot} << 40) | (uint64_t{position} << 32) |
         (0x6B000003u | (slot << 8) | (position << 4));
}

constexpr uint64_t ResultBits(uint32_t slot) {
  return 0xC300000000000000ull | (uint64_t{slot} << 40) | (0x52000007u | (slot << 8));
}

// What a slot put in by "InitLumProfile" answers instead.
constexpr uint64_t ProfiledResultBits(uint32_t slot) { return ResultBits(slot) ^ 0x00F0000000F00000ull; }

// A value of type T made from `bits` (pointers whole, integers cut to their
// width), and the bit pattern of a value of type T.
template <typename T>
T FromBits(uint64_t bits) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(bits));
  } else {
    return static_cast<T>(bits);
  }
}

template <typename T>
uint64_t ToBits(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  }
}

// What an argument of type T at (slot, position) must arrive as.
template <typename T>
uint64_t ExpectedArgBits(uint32_t slot, uint32_t position) {
  return ToBits(FromBits<T>(ArgBits(slot, position)));
}

}  // namespace lum_entry_test
