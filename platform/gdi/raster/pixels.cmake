target_sources(vnx2raster PRIVATE)
