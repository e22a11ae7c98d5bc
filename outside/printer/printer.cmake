# The virtual printer's protocol core: the library vnx2printercore (the
# printer state machine, sheet decoding into PNG files, and the printer
# behind an in-process port monitor table). The printer rules it follows
# are in printer_rules.h, shared with the engine's tests.
add_library(vnx2printercore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/printer_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_port.cpp)
set_target_properties(vnx2printercore PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2printercore PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/engine)
target_link_libraries(vnx2printercore PUBLIC vnx2platform vnx2bandcode vnx2jobstream vnx2raster)
vnx2_warnings(vnx2printercore)
