# Band compression: the library vnx2bandcode (no platform dependency: the
# graphics driver and the engine manager both link it).
add_library(vnx2bandcode STATIC ${CMAKE_CURRENT_LIST_DIR}/band_code.cpp)
set_target_properties(vnx2bandcode PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2bandcode PUBLIC ${CMAKE_CURRENT_LIST_DIR})
vnx2_warnings(vnx2bandcode)
