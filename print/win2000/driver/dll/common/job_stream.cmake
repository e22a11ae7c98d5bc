# Job stream records: the library vnx2jobstream (records, their writers
# over WritePrinter, and the reader of a whole stream).
add_library(vnx2jobstream STATIC
  ${CMAKE_CURRENT_LIST_DIR}/job_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_stream_reader.cpp)
set_target_properties(vnx2jobstream PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2jobstream PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2jobstream PUBLIC vnx2platform vnx2bandcode)
vnx2_warnings(vnx2jobstream)
