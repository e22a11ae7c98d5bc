# The engine instances, job control and settings (library vnx2emninstance,
# which tests link), and the engine manager VNX2EMN.DLL built from it.
add_library(vnx2emninstance STATIC
  ${CMAKE_CURRENT_LIST_DIR}/engine_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_settings.cpp)
set_target_properties(vnx2emninstance PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2emninstance PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2emninstance PUBLIC vnx2platform vnx2emnprotocol vnx2emnpages)
vnx2_warnings(vnx2emninstance)

vnx2_add_dll(vnx2emn NAME VNX2EMN.DLL SOURCES ${CMAKE_CURRENT_LIST_DIR}/emon_dll.cpp
             EXPORTS DllEntryPoint EMON_Init
             LIBS -Wl,--whole-archive vnx2emninstance -Wl,--no-whole-archive vnx2emnprotocol vnx2emnpages)
