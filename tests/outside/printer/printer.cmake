# Tests of the virtual printer's core against the printer rules.
vnx2_add_test(printer_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_core_test.cpp
  LIBS vnx2printercore
  LABELS printer)
target_include_directories(printer_core_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
