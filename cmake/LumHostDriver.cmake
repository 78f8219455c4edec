# The host driver (host-driver/): the driver library behind the demo, the
# real-program tests and the benchmarks, built against the installed package.
# It needs the system's EGL and GLES (Mesa on the host), so it is built for
# the host only.
if(NOT CMAKE_CROSSCOMPILING AND NOT ANDROID)
  include(ExternalProject)

  # The package as a driver build sees it: `cmake --install` of this build's
  # sdk component into a prefix inside the build folder.
  set(LUM_PACKAGE_PREFIX ${CMAKE_BINARY_DIR}/package)
  add_custom_target(lum_package ALL
    COMMAND ${CMAKE_COMMAND} -DLUM_BUILD_DIR=${CMAKE_BINARY_DIR} -DLUM_PREFIX=${LUM_PACKAGE_PREFIX}
      -DLUM_COMPONENT=sdk -P ${PROJECT_SOURCE_DIR}/cmake/LumPackageInstall.cmake
    DEPENDS lumegl
    COMMENT "Installing the package into ${LUM_PACKAGE_PREFIX}"
    VERBATIM)

  # The host driver, a project of its own that finds only the installed
  # package. Sanitizer builds build it with the same sanitizer, as they do
  # the package test's driver (tests/host_driver).
  set(LUM_PACKAGE_BUILD_FLAGS "")
  if(LUM_SANITIZE)
    set(LUM_PACKAGE_BUILD_FLAGS "-fsanitize=${LUM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all")
    if(LUM_SANITIZE MATCHES "undefined")
      string(APPEND LUM_PACKAGE_BUILD_FLAGS " -fno-sanitize=vptr")
    endif()
  endif()
  set(LUM_HOST_DRIVER ${CMAKE_BINARY_DIR}/host-driver/libLUMGLESv2_talven.so)
  ExternalProject_Add(lum_host_driver
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/host-driver
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-driver
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_PREFIX_PATH=${LUM_PACKAGE_PREFIX}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${LUM_PACKAGE_BUILD_FLAGS}"
      "-DCMAKE_SHARED_LINKER_FLAGS=${LUM_PACKAGE_BUILD_FLAGS}"
    BUILD_ALWAYS ON
    # Its configure output goes to a log file, shown when it fails.
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${LUM_HOST_DRIVER}
    DEPENDS lum_package)
endif()
