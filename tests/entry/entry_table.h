// The tests' view of LUM_EGL_ENTRY_LIST: every row as (slot, name, export,
// fallback), and a call of an export with the argument patterns of its slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "lum_egl_entry.h"
#include "tests/entry/entry_patterns.h"

namespace lum_entry_test {

// visit(slot, name, exportAddress, fallback) for every row in slot order;
// fallback() returns the row's fallback value (void for exports without one).
template <typename Visitor>
void ForEachExport(Visitor&& visit) {
#define LUM_ENTRY_TEST_ROW(kind, result, name, params, args, fallback) \
  visit(uint32_t{LumEglSlot_##name}, #name, &name, []() -> result { return fallback; });
  LUM_EGL_ENTRY_LIST(LUM_ENTRY_TEST_ROW)
#undef LUM_ENTRY_TEST_ROW
}

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  static constexpr size_t kArity = sizeof...(A);
  // The bit pattern each argument must arrive as, by position.
  static uint64_t ExpectedArg(uint32_t slot, size_t position) {
    return ExpectedFor(slot, position, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... I>
  static uint64_t ExpectedFor(uint32_t slot, size_t position, std::index_sequence<I...>) {
    const uint64_t expected[] = {ExpectedArgBits<A>(slot, static_cast<uint32_t>(I))..., 0};
    return expected[position];
  }
};

template <typename R, typename... A, size_t... I>
R CallWithPatternImpl(uint32_t slot, R (*fn)(A...), std::index_sequence<I...>) {
  return fn(FromBits<A>(ArgBits(slot, I))...);
}

// Calls `fn` with the pattern value of every argument position of `slot`.
template <typename R, typename... A>
R CallWithPattern(uint32_t slot, R (*fn)(A...)) {
  return CallWithPatternImpl(slot, fn, std::index_sequence_for<A...>{});
}

}  // namespace lum_entry_test
