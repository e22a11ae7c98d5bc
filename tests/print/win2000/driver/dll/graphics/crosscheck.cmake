# Every sample document printed through the driver against the same document
# drawn by GDI into a one-bit memory bitmap of the printer's page.
vnx2_add_test(kgraphics_crosscheck_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crosscheck_test.cpp
          ${PROJECT_SOURCE_DIR}/tools/vnx2/documents.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2gdifiles vnx2raster)
target_include_directories(kgraphics_crosscheck_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/spooler
                           ${PROJECT_SOURCE_DIR}/tools/vnx2)
target_compile_definitions(kgraphics_crosscheck_test PRIVATE VNX2_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(kgraphics_crosscheck_test vnx2k vnx2rdn vnx2_halftone_file spoolsv)
