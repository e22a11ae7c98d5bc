# Tests of the engine instances and job control (filled in with them).
vnx2_add_test(instance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_open_test.cpp ${CMAKE_CURRENT_LIST_DIR}/instance_job_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instance_request_test.cpp
  LIBS vnx2emninstance vnx2printercore vnx2jobstream
  LABELS engine)
target_include_directories(instance_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/outside/printer)
vnx2_add_test(instance_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/instance_settings_test.cpp
  LIBS vnx2emninstance
  LABELS engine)
