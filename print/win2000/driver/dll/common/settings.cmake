# Devmode, papers and printer data: the library vnx2drvsettings, compiled
# into both driver libraries. The paper table resource is papers.rc, which
# each library's resource script includes.
add_library(vnx2drvsettings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/devmode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/papers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_helpers.cpp)
set_target_properties(vnx2drvsettings PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2drvsettings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2drvsettings PUBLIC vnx2platform)
vnx2_warnings(vnx2drvsettings)
