# The install package, in three components:
#
#   sdk (what a driver build needs; the build installs it into
#        build/<preset>/package and builds the host driver against it)
#     include/lumegl/*.h                   the exported headers
#     lib/libLUMEGL_talven.so              the shipped library
#     lib/pkgconfig/lumegl.pc              for pkg-config users
#     lib/cmake/LumEgl/LumEglConfig.cmake  find_package(LumEgl) gives the
#                                          imported target LumEgl::LUMEGL_talven
#   tools (lum_install_tools, below)
#     bin/lum-binlog, bin/lum-driver-check, bin/lum-run
#   host-testing (opt-in: cmake --install BUILD --component host-testing)
#     lib/libLUMEGL_talven_testing.so      the test flavour, which finds its
#                                          fixed paths under the current
#                                          directory; lum-run stages it in a
#                                          device root. Never the shipped
#                                          library, and never installed by a
#                                          plain `cmake --install`.
#     lib/lumegl/libEGL.so.1               the platform libEGL that lum-run
#                                          stages in front of it
#                                          (platform/egl/CMakeLists.txt)
#
# The package carries what a driver needs: its headers include the Khronos
# EGL headers (Debian's libegl-dev), looked for as headers alone, and the
# classes it exports have no run-time type information, so a driver's C++
# class deriving from one (as the library's own thread list derives from
# LumLinkedList) is built with -fno-rtti. The imported target gives the flag
# to C++ sources only; pkg-config has no per-language flags, so its Cflags
# serve C and C++ alike and the flag is its variable cxxflags. Neither asks a
# driver to link libEGL (the library and its driver never do): pkg-config
# lists egl as a private requirement, which gives its compile flags only.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set_target_properties(lumegl PROPERTIES EXPORT_NAME LUMEGL_talven)
target_compile_options(lumegl INTERFACE $<INSTALL_INTERFACE:$<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>>)
install(TARGETS lumegl EXPORT LumEglTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
file(GLOB LUM_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${LUM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumegl COMPONENT sdk)

set(LUM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LumEgl)
install(EXPORT LumEglTargets NAMESPACE LumEgl:: DESTINATION ${LUM_CMAKE_PACKAGE_DIR} COMPONENT sdk)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumEglConfig.cmake.in
  ${CMAKE_BINARY_DIR}/LumEglConfig.cmake INSTALL_DESTINATION ${LUM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LumEglConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumegl.pc.in ${CMAKE_BINARY_DIR}/lumegl.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/LumEglConfig.cmake ${CMAKE_BINARY_DIR}/LumEglConfigVersion.cmake
  DESTINATION ${LUM_CMAKE_PACKAGE_DIR} COMPONENT sdk)
install(FILES ${CMAKE_BINARY_DIR}/lumegl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)

install(TARGETS lumegl_testing LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT host-testing EXCLUDE_FROM_ALL)

# Called once the tools are defined: each one this build makes goes to bin/.
function(lum_install_tools)
  foreach(tool lum-binlog lum-driver-check lum-run)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    endif()
  endforeach()
endfunction()
