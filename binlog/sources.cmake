list(APPEND LUM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bin_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bucket_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binning_records.cpp)
