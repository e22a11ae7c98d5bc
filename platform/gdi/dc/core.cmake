target_sources(vnx2platform PRIVATE)
