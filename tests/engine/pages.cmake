# Tests of the page pipeline, the status record and page sending.
vnx2_add_test(pages_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_parse_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_convert_test.cpp
  LIBS vnx2emnpages vnx2jobstream vnx2platform_internal)
vnx2_add_test(status_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_record_test.cpp
  LIBS vnx2emnpages vnx2jobstream)
vnx2_add_test(paper_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paper_checks_test.cpp
  LIBS vnx2emnpages vnx2jobstream)
