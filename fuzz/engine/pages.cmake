# The engine manager's page parser on any page buffer (seeds in
# fuzz/corpus/emn_pages: sheets as the driver writes them).
vnx2_add_fuzz(emn_pages SOURCES engine/pages_fuzz.cpp LIBS vnx2emnpages)
