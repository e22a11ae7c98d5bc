# Text output: glyph views, the glyph ROP and mode, and DrvTextOut drawing
# with the engine's string and font objects through the stand-in render
# engine.
vnx2_add_test(kgraphics_text_output_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_output_test.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2platform_internal)
add_dependencies(kgraphics_text_output_test vnx2rdn)

# Text printed through GDI on a machine with the driver, against the same
# text rendered into a memory bitmap.
vnx2_add_test(kgraphics_text_printed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_printed_test.cpp
  LIBS vnx2kgraphics vnx2bandcode)
target_include_directories(kgraphics_text_printed_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/spooler)
add_dependencies(kgraphics_text_printed_test vnx2k vnx2rdn vnx2_halftone_file spoolsv)
