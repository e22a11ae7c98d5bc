# The halftone data file loader, and the render engine stand-in's band list
# interpreter (display lists and objects as the driver hands them over).
vnx2_add_fuzz(halftone SOURCES print/halftone_fuzz.cpp LIBS vnx2kgraphics)
vnx2_add_fuzz(render_list SOURCES print/render_list_fuzz.cpp LIBS vnx2rendercore)
