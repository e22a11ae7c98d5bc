# The virtual printer's process VNX2PRN (build/bin): one printer core on one
# port of a machine, served over devices/<port>/printer.sock.
add_library(vnx2printerprocess STATIC ${CMAKE_CURRENT_LIST_DIR}/printer_process.cpp)
target_include_directories(vnx2printerprocess PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2printerprocess PUBLIC vnx2printercore vnx2protocol)
vnx2_warnings(vnx2printerprocess)

add_executable(VNX2PRN ${CMAKE_CURRENT_LIST_DIR}/printer_main.cpp)
target_link_libraries(VNX2PRN PRIVATE vnx2printerprocess)
vnx2_warnings(VNX2PRN)
