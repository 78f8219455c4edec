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
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND LUM_LIBRARY_COMPILE_OPTIONS -mtls-dialect=gnu2)
endif()

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

function(lum_add_library target)
  cmake_parse_arguments(ARG "TESTING" "OUTPUT_NAME" "" ${ARGN})
  add_library(${target} SHARED ${LUM_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include/lumegl>
    PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${LUM_LIBRARY_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE LUM_BUILDING_LIBRARY=1)
  if(ARG_TESTING)
    target_compile_definitions(${target} PRIVATE LUM_TESTING=1 LUM_DEVICE_ROOT=".")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/testing/fault_injection.cpp)
  endif()
  # The library must not pull in libstdc++ or the global allocation
  # operators; --no-undefined catches a stray dependency at link time.
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--as-needed -Wl,-z,now)
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
  if(ANDROID)
    target_link_libraries(${target} PRIVATE log)
  endif()
endfunction()
