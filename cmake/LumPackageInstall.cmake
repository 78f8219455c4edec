# cmake -DLUM_BUILD_DIR=... -DLUM_PREFIX=... [-DLUM_COMPONENT=...] -P LumPackageInstall.cmake
# `cmake --install` of the build into a prefix as a build step: its
# file-by-file lines ("Installing:", "Up-to-date:") show only when it fails,
# so that they do not bury what the build is for.
set(component "")
if(LUM_COMPONENT)
  set(component --component ${LUM_COMPONENT})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${LUM_BUILD_DIR} --prefix ${LUM_PREFIX} ${component}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing into ${LUM_PREFIX} failed:\n${output}")
endif()
