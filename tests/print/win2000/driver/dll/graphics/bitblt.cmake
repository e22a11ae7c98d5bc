# Bit-block transfers and one-bit bitmaps into bands: placement, band forms,
# the turned row, the row writer and the hooks, printed through the
# stand-in render engine and decoded back.
vnx2_add_test(kgraphics_bitmaps_into_bands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmaps_into_bands_test.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2platform_internal)
add_dependencies(kgraphics_bitmaps_into_bands_test vnx2rdn)
vnx2_add_test(kgraphics_bitblt_hooks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitblt_hooks_test.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2platform_internal)
add_dependencies(kgraphics_bitblt_hooks_test vnx2rdn)

# Bitmaps printed through GDI on a machine with the driver installed.
vnx2_add_test(kgraphics_bitblt_printed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitblt_printed_test.cpp
  LIBS vnx2kgraphics vnx2bandcode)
target_include_directories(kgraphics_bitblt_printed_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/spooler)
add_dependencies(kgraphics_bitblt_printed_test vnx2k vnx2rdn vnx2_halftone_file spoolsv)
