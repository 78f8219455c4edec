# Build rules shared by the shipped library and its test flavour.

set(LUM_LIBRARY_COMPILE_OPTIONS
  -fno-exceptions -fno-rtti
  -fvisibility=hidden -fvisibility-inlines-hidden
  -Wall -Wextra -Wshadow -Wno-unused-parameter
  # Calls to the C library go straight through the GOT (the library is linked
  # with -z now anyway): the thin wrappers then cost one jump over the bare
  # platform call, not two.
  -fno-plt)

# Thread-locals stay in the default (global-dynamic) model, since the library
# may be loaded with dlopen; TLS descriptors make that model cheap on x86-64
# as it already is on arm64.
# (Clang 14 has no TLS descriptors on x86-64; its build is for the analysis.)
include(CheckCXXCompilerFlag)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  check_cxx_compiler_flag(-mtls-dialect=gnu2 LUM_HAVE_TLS_DESCRIPTORS)
  if(LUM_HAVE_TLS_DESCRIPTORS)
    list(APPEND LUM_LIBRARY_COMPILE_OPTIONS -mtls-dialect=gnu2)
  endif()
endif()

# Clang's thread-safety analysis of the library's own code (the `clang`
# preset). The tests are left out: they lock recursively and misuse the locks
# on purpose, which the analysis rightly reports.
if(LUM_THREAD_SAFETY_ANALYSIS)
  list(APPEND LUM_LIBRARY_COMPILE_OPTIONS -Wthread-safety -Werror=thread-safety)
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

function(lum_add_library target)
  cmake_parse_arguments(ARG "TESTING" "OUTPUT_NAME" "" ${ARGN})
  # The test flavour is compiled once into an object library: its shared
  # library is made from it, and a tool that writes through the test flavour
  # (lum-binlog synth) links the objects, so that an installed tool needs no
  # test flavour beside it.
  set(compiled ${target})
  if(ARG_TESTING)
    set(compiled ${target}_objects)
    add_library(${compiled} OBJECT ${LUM_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testing/fault_injection.cpp)
    add_library(${target} SHARED $<TARGET_OBJECTS:${compiled}>)
    target_include_directories(${compiled} PUBLIC ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${compiled} INTERFACE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  else()
    add_library(${target} SHARED ${LUM_SOURCES})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  set_target_properties(${compiled} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include/lumegl>)
  target_include_directories(${compiled} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${compiled} PRIVATE ${LUM_LIBRARY_COMPILE_OPTIONS})
  target_compile_definitions(${compiled} PRIVATE LUM_BUILDING_LIBRARY=1)
  # Invariant checks (runtime/debug_check.h): in Debug builds, and always in
  # the test flavour so that the tests show them firing; never in the
  # shipped library of a release build.
  if(ARG_TESTING)
    target_compile_definitions(${compiled} PRIVATE LUM_DEBUG_CHECKS=1 LUM_TESTING=1 LUM_DEVICE_ROOT=".")
  endif()
  # The library must not pull in libstdc++ or the global allocation
  # operators; --no-undefined catches a stray dependency at link time.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--as-needed -Wl,-z,now)
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  if(ANDROID)
    target_link_libraries(${target} PRIVATE log)
  endif()
endfunction()
