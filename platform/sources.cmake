# Platform stand-ins: the host implementation, or the real interfaces on Android.
if(ANDROID)
  list(APPEND LUM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/android/system_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/android/bionic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/android/system_properties.cpp)
else()
  list(APPEND LUM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/host/system_log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/bionic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/system_properties.cpp)
endif()
