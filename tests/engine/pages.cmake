# Tests of the page pipeline, the status record and page sending.
vnx2_add_test(pages_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_parse_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pages_convert_test.cpp
  LIBS vnx2emnpages vnx2jobstream vnx2platform_internal
  LABELS engine)
# The turn of a page stored wider than long against a bit-by-bit turn.
vnx2_add_test(pages_turn_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_turn_test.cpp
  LIBS vnx2emnpages vnx2jobstream vnx2platform_internal
  LABELS engine)
vnx2_add_test(status_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_record_test.cpp
  LIBS vnx2emnpages vnx2jobstream
  LABELS engine)
vnx2_add_test(paper_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paper_checks_test.cpp
  LIBS vnx2emnpages vnx2jobstream
  LABELS engine)
