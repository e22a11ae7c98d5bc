# The devmode merge with any application devmode (and as a stored devmode).
# The fuzzer carries the paper table, so that the paper rules run.
vnx2_add_fuzz(devmode SOURCES devmode_fuzz.cpp LIBS vnx2drvsettings)
_vnx2_add_resources(devmode_fuzz ${CMAKE_SOURCE_DIR}/print/win2000/driver/dll/common/papers.rc 1.0.0.0 DEVMODEFUZZ)
