# The language monitor's job stream splitter on any stream (seeds in
# fuzz/corpus/langmon_split: job streams as the driver writes them).
vnx2_add_fuzz(langmon_split SOURCES langmon/splitter_fuzz.cpp LIBS vnx2langmonsplit)
