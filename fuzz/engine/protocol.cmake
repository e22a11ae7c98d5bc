# The engine's reply reader and status decoding on any printer replies,
# through a scripted port (seeds in fuzz/corpus/emn_protocol: reply runs of
# a job, long, short and refused replies).
vnx2_add_fuzz(emn_protocol SOURCES engine/protocol_fuzz.cpp LIBS vnx2emnprotocol)
target_include_directories(emn_protocol_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine)
