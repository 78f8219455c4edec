// Export control for libLUMEGL_talven.so.
//
// The library is built with hidden visibility; only what carries LUM_EXPORT
// reaches the dynamic symbol table. The driver library links against these
// names, so every exported declaration is part of the binary interface.
#pragma once

#if defined(__GNUC__)
#define LUM_EXPORT __attribute__((visibility("default")))
#define LUM_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LUM_EXPORT
#define LUM_PRINTF_FORMAT(fmt, args)
#endif

// LUM_INLINE_EXPORT marks an export whose body the header also offers to
// callers for inlining, so that a hot call costs no call at all. The caller
// never emits a copy of its own (gnu_inline): a call that is not inlined,
// and the function's address, reach the library's export. The library itself
// builds the plain out-of-line definition, from the same inline helpers.
#define LUM_ALWAYS_INLINE inline __attribute__((always_inline, visibility("hidden")))
#if defined(LUM_BUILDING_LIBRARY)
#define LUM_INLINE_EXPORT
#define LUM_OFFERS_INLINE_BODIES 0
#else
#define LUM_INLINE_EXPORT inline __attribute__((gnu_inline))
#define LUM_OFFERS_INLINE_BODIES 1
#endif
#if defined(__clang__) && LUM_OFFERS_INLINE_BODIES
// Clang gives a member with gnu_inline exactly these semantics and says so.
#pragma clang diagnostic ignored "-Wgnu-inline-cpp-without-extern"
#endif
