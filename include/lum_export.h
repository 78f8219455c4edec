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
