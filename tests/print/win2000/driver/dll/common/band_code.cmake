# Tests of the band code.
vnx2_add_test(band_code_test SOURCES band_code_test.cpp LIBS vnx2bandcode)
