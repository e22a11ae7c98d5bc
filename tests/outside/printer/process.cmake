# Tests of the virtual printer's process on a test machine, reached through
# the spooler's local port monitor (compiled in) and the vnx2 tool.
vnx2_add_test(printer_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_port_test.cpp
          ${CMAKE_SOURCE_DIR}/platform/spooler/service/jobs_local_port.cpp
  LIBS vnx2platform_internal vnx2printercore vnx2raster
  LABELS printer)
target_include_directories(printer_process_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/outside/printer)
add_dependencies(printer_process_test VNX2PRN vnx2)

vnx2_add_test(printer_process_spooler_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_spooler_test.cpp
  LIBS vnx2platform_internal vnx2raster vnx2jobstream vnx2bandcode
  LABELS printer)
target_include_directories(printer_process_spooler_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_SOURCE_DIR}/tests/platform/spooler ${CMAKE_SOURCE_DIR}/engine)
add_dependencies(printer_process_spooler_test VNX2PRN vnx2 spoolsv)
