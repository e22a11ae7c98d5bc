# Fuzz targets: the band decoder (with an encoder round trip) and the
# job-stream reader of vnx2 decode-job.
vnx2_add_fuzz(band_code SOURCES band_code_fuzz.cpp LIBS vnx2bandcode)
vnx2_add_fuzz(job_stream SOURCES job_stream_fuzz.cpp LIBS vnx2jobstream)
