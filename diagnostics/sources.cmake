list(APPEND LUM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/debug_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_tracing.cpp)
list(APPEND LUM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/khr_debug.cpp)
