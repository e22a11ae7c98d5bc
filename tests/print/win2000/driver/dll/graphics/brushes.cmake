# Brush realisation and pattern identifiers: colours, pens and brushes into
# ids, hatch and pattern brushes realised (run these under the address
# sanitizer too: short patterns lie in buffers of exactly their rows), and
# DrvRealizeBrush through the engine on a printer over VNX2K.DLL.
vnx2_add_test(kgraphics_brushes_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushes_test.cpp
  LIBS vnx2kgraphics)
vnx2_add_test(kgraphics_brushes_realize_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushes_realize_test.cpp
  LIBS vnx2kgraphics)
vnx2_add_test(kgraphics_brushes_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brushes_engine_test.cpp
  LIBS vnx2kgraphics vnx2bandcode vnx2platform_internal)
target_include_directories(kgraphics_brushes_engine_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform/spooler)
add_dependencies(kgraphics_brushes_engine_test vnx2k vnx2rdn vnx2_halftone_file spoolsv)
