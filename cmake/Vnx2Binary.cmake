# One call declares a deliverable, a stand-in or a machine program with its
# Windows file name, its resource script and its version:
#
#   vnx2_add_dll(target NAME VNX2K.DLL SOURCES ... [RC file.rc] [VERSION 1.2.3.4]
#                [EXPORTS name ...] [LIBS lib ...])
#   vnx2_add_exe(target NAME VNX2SWK.EXE SOURCES ... [RC ...] [VERSION ...] [LIBS ...])
#
# The resource script is compiled with windres into a .res, which is embedded
# into the ELF file in the section .vnx2rsrc, where the loader finds it. The
# script sees VNX2_VERSION (1,2,3,4), VNX2_VERSION_TEXT ("1.2.3.4") and
# VNX2_FILE_NAME_TEXT ("VNX2K.DLL"), and includes the platform's constants
# from platform/include/rc ("vnx2_resources.h").

find_program(VNX2_WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
find_program(VNX2_OBJCOPY NAMES objcopy REQUIRED)
set(VNX2_RESOURCE_SECTION .vnx2rsrc)
set(VNX2_RC_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/include/rc)

function(_vnx2_version_parts version out_commas)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts n)
  while(n LESS 4)
    list(APPEND parts 0)
    math(EXPR n "${n} + 1")
  endwhile()
  list(JOIN parts "," commas)
  set(${out_commas} "${commas}" PARENT_SCOPE)
endfunction()

function(_vnx2_add_resources target rc version file_name)
  get_filename_component(rc_abs "${rc}" ABSOLUTE)
  get_filename_component(rc_dir "${rc_abs}" DIRECTORY)
  set(res "${CMAKE_CURRENT_BINARY_DIR}/${target}.res")
  _vnx2_version_parts("${version}" commas)
  # windres runs the preprocessor through the shell: the quotes of the text
  # macros travel escaped. The preprocessor also writes the headers the
  # script includes, so that editing one recompiles the resources.
  add_custom_command(
    OUTPUT "${res}"
    COMMAND ${VNX2_WINDRES} --preprocessor=cpp --preprocessor-arg=-xc
            --preprocessor-arg=-MD "--preprocessor-arg=-MF" "--preprocessor-arg=${res}.d"
            "--preprocessor-arg=-MT" "--preprocessor-arg=${res}"
            "--include-dir=${rc_dir}" "--include-dir=${VNX2_RC_INCLUDE_DIR}"
            "-DVNX2_VERSION=${commas}" "-DVNX2_VERSION_TEXT=\\\"${version}\\\""
            "-DVNX2_FILE_NAME_TEXT=\\\"${file_name}\\\""
            -O res -i "${rc_abs}" -o "${res}"
    DEPENDS "${rc_abs}"
    DEPFILE "${res}.d"
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_res DEPENDS "${res}")
  add_dependencies(${target} ${target}_res)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${res}")
  # A non-loaded section: the loader reads it from the file, never from memory.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VNX2_OBJCOPY} --remove-section ${VNX2_RESOURCE_SECTION} "$<TARGET_FILE:${target}>"
    COMMAND ${VNX2_OBJCOPY} --add-section "${VNX2_RESOURCE_SECTION}=${res}"
            --set-section-flags "${VNX2_RESOURCE_SECTION}=noload,readonly" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

function(_vnx2_split_name name out_base out_suffix)
  if(name MATCHES "^(.+)(\\.[^.]*)$")
    set(${out_base} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${out_suffix} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out_base} "${name}" PARENT_SCOPE)
    set(${out_suffix} "" PARENT_SCOPE)
  endif()
endfunction()

function(vnx2_add_dll target)
  cmake_parse_arguments(A "" "NAME;RC;VERSION" "SOURCES;EXPORTS;LIBS" ${ARGN})
  if(NOT A_VERSION)
    set(A_VERSION 1.0.0.0)
  endif()
  add_library(${target} SHARED ${A_SOURCES})
  _vnx2_split_name("${A_NAME}" base suffix)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${suffix}")
  target_link_libraries(${target} PRIVATE vnx2platform ${A_LIBS})
  # Each DLL binds its own symbols first, as a Windows DLL does.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  if(A_EXPORTS)
    # The loader finds the entry point among the exports, whichever name it has.
    set(exports ${A_EXPORTS} DllEntryPoint DllMain DllInitialize)
    list(REMOVE_DUPLICATES exports)
    set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
    list(JOIN exports ";\n    " body)
    # Written only when it changes, so that configuring relinks nothing.
    file(GENERATE OUTPUT "${map}" CONTENT "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  endif()
  vnx2_warnings(${target})
  if(A_RC)
    _vnx2_add_resources(${target} "${A_RC}" "${A_VERSION}" "${A_NAME}")
  endif()
endfunction()

function(vnx2_add_exe target)
  cmake_parse_arguments(A "" "NAME;RC;VERSION" "SOURCES;LIBS" ${ARGN})
  if(NOT A_VERSION)
    set(A_VERSION 1.0.0.0)
  endif()
  add_executable(${target} ${A_SOURCES})
  _vnx2_split_name("${A_NAME}" base suffix)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "${base}" SUFFIX "${suffix}")
  target_link_libraries(${target} PRIVATE vnx2startup vnx2platform ${A_LIBS})
  vnx2_warnings(${target})
  if(A_RC)
    _vnx2_add_resources(${target} "${A_RC}" "${A_VERSION}" "${A_NAME}")
  endif()
endfunction()
