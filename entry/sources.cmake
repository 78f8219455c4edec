# Driver entry: the interface table, the loader and the forwarding exports.
list(APPEND LUM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/egl_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/egl_exports.cpp)
