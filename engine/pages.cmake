# The page pipeline, the status record and page sending: the library
# vnx2emnpages (the engine manager's DLL links it with the instance code).
add_library(vnx2emnpages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/page_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paper_checks.cpp)
set_target_properties(vnx2emnpages PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2emnpages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2emnpages PUBLIC vnx2platform vnx2bandcode vnx2jobstream)
vnx2_warnings(vnx2emnpages)
