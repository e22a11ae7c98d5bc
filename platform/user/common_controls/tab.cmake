# The tab control, included by the common controls' CMakeLists.txt.
target_sources(vnx2platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tab_control.cpp)
