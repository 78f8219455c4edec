# Installs the shipped library as a package for driver builds:
#   include/lumegl/*.h                   the exported headers
#   lib/libLUMEGL_talven.so              the shipped library (never the test flavour)
#   lib/pkgconfig/lumegl.pc              for pkg-config users
#   lib/cmake/LumEgl/LumEglConfig.cmake  find_package(LumEgl) gives the
#                                        imported target LumEgl::LUMEGL_talven
# The headers need the Khronos EGL headers (Debian's libegl-dev) on the
# include path; the library itself links neither libEGL nor libGLESv2.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set_target_properties(lumegl PROPERTIES EXPORT_NAME LUMEGL_talven)
install(TARGETS lumegl EXPORT LumEglTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB LUM_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${LUM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lumegl)

set(LUM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LumEgl)
install(EXPORT LumEglTargets NAMESPACE LumEgl:: DESTINATION ${LUM_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LumEglConfig.cmake.in
  ${CMAKE_BINARY_DIR}/LumEglConfig.cmake INSTALL_DESTINATION ${LUM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LumEglConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/lumegl.pc.in ${CMAKE_BINARY_DIR}/lumegl.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/LumEglConfig.cmake ${CMAKE_BINARY_DIR}/LumEglConfigVersion.cmake
  DESTINATION ${LUM_CMAKE_PACKAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/lumegl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
