// For the Destroy operations that callers may make on a null object.
#pragma once

namespace lum_runtime {

// `self` (a member function's `this`) as something the compiler must test:
// a member call on null is undefined, so the compiler may assume `this` is
// set and fold a test of it away; the empty asm hides where the value came
// from.
template <typename T>
inline T* ThisMaybeNull(T* self) {
  __asm__("" : "+r"(self));
  return self;
}

}  // namespace lum_runtime
