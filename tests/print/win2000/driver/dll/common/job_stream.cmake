# Tests of the job stream: the writers and the reader.
vnx2_add_test(job_stream_test SOURCES job_stream_test.cpp LIBS vnx2jobstream)
vnx2_add_test(job_stream_reader_test SOURCES job_stream_reader_test.cpp LIBS vnx2jobstream)
