# Tests of the devmode, the paper table and the printer data. The paper
# table is a resource: small modules carry it as each driver library does
# (PAPERSUI: table and names, PAPERSGD: table only), one carries none and
# one a damaged table.
set(settings_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(settings_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/settings_fixtures)
set(settings_modules)
foreach(variant ui gd bad none)
  string(TOUPPER ${variant} upper)
  set(rc_args)
  if(NOT variant STREQUAL "none")
    set(rc_args RC ${settings_fixtures}/papers_${variant}.rc)
  endif()
  vnx2_add_dll(drvsettings_papers_${variant} NAME PAPERS${upper}.DLL
               SOURCES ${settings_fixtures}/papers_module.cpp ${rc_args})
  # Test modules stay out of build/bin, which holds the product.
  set_target_properties(drvsettings_papers_${variant} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${settings_fixture_dir})
  list(APPEND settings_modules drvsettings_papers_${variant})
endforeach()

vnx2_add_test(drvsettings_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/devmode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/papers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_helpers_test.cpp
  LIBS vnx2drvsettings)
vnx2_add_test(drvsettings_printer_data_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/printer_data_test.cpp
  LIBS vnx2drvsettings)
add_dependencies(drvsettings_printer_data_test spoolsv)
target_include_directories(drvsettings_printer_data_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/spooler)
foreach(test drvsettings_test drvsettings_printer_data_test)
  add_dependencies(${test} ${settings_modules})
  target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${test} PRIVATE
    PAPERS_UI_DLL="$<TARGET_FILE:drvsettings_papers_ui>"
    PAPERS_GD_DLL="$<TARGET_FILE:drvsettings_papers_gd>"
    PAPERS_BAD_DLL="$<TARGET_FILE:drvsettings_papers_bad>"
    PAPERS_NONE_DLL="$<TARGET_FILE:drvsettings_papers_none>")
endforeach()
