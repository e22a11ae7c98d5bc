# The driver's own halftoning: the row arithmetic alone, then the whole
# pipeline into a row recorder and onto a printed sheet.
vnx2_add_test(kgraphics_halftone_driver_rows_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/halftone_driver_rows_test.cpp
  LIBS vnx2kgraphics)
vnx2_add_test(kgraphics_halftone_driver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/halftone_driver_test.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2platform_internal)
add_dependencies(kgraphics_halftone_driver_test vnx2rdn)
vnx2_add_test(kgraphics_halftone_driver_printed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/halftone_driver_printed_test.cpp
  LIBS vnx2kgraphics vnx2bandcode)
target_include_directories(kgraphics_halftone_driver_printed_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/spooler)
add_dependencies(kgraphics_halftone_driver_printed_test vnx2k vnx2rdn vnx2_halftone_file spoolsv)
