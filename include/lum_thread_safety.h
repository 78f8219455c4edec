// Clang thread-safety analysis attributes (-Wthread-safety). They document
// which lock guards a field and let a Clang build check every access; other
// compilers see nothing.
//
// A gated LumMutex takes nothing below its threshold, so fields behind one
// are not annotated: the analysis would claim a guarantee the lock does not
// give.
#pragma once

#if defined(__clang__)
#define LUM_TSA(x) __attribute__((x))
#else
#define LUM_TSA(x)
#endif

#define LUM_CAPABILITY(name) LUM_TSA(capability(name))
#define LUM_GUARDED_BY(lock) LUM_TSA(guarded_by(lock))
#define LUM_ACQUIRE(...) LUM_TSA(acquire_capability(__VA_ARGS__))
#define LUM_RELEASE(...) LUM_TSA(release_capability(__VA_ARGS__))
#define LUM_REQUIRES(...) LUM_TSA(requires_capability(__VA_ARGS__))
#define LUM_NO_THREAD_SAFETY_ANALYSIS LUM_TSA(no_thread_safety_analysis)
