# The printer command protocol and the port transport: the library
# vnx2emnprotocol (the engine manager's DLL links it with the instance code).
add_library(vnx2emnprotocol STATIC
  ${CMAKE_CURRENT_LIST_DIR}/printer_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_send_ops.cpp)
set_target_properties(vnx2emnprotocol PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vnx2emnprotocol PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vnx2emnprotocol PUBLIC vnx2platform vnx2emnpages)
vnx2_warnings(vnx2emnprotocol)
