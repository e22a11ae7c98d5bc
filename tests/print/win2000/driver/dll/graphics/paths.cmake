# The path hooks and the raster geometry under them: band lists drawn by the
# render engine stand-in's interpreter into sheet rasters.
vnx2_add_test(kgraphics_raster_geometry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/raster_geometry_test.cpp
  LIBS vnx2kgraphics vnx2rendercore)
vnx2_add_test(kgraphics_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
  LIBS vnx2kgraphics vnx2rendercore vnx2platform_internal)
