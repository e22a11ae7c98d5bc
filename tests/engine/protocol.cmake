# Tests of the printer command protocol and the port transport: against a
# scripted port (exact bytes, replies, failures, a virtual clock) and
# against the virtual printer's core in process.
vnx2_add_test(protocol_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/protocol_reply_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/protocol_status_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_transport_test.cpp
  LIBS vnx2emnprotocol
  LABELS engine)
vnx2_add_test(protocol_printer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_printer_test.cpp
  LIBS vnx2emnprotocol vnx2printercore
  LABELS engine)
target_include_directories(protocol_printer_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/printer)
vnx2_add_test(protocol_send_pass_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protocol_send_pass_test.cpp
  LIBS vnx2emnprotocol vnx2printercore
  LABELS engine)
target_include_directories(protocol_send_pass_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/printer)
