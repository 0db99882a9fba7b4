# kst_embed_resources(<target> MODULE <name> ENTRIES <name>|<type>|<file> ...)
# Compiles the files into <target> as one resource module and defines
# `const CResourceModule* <name>()`, which callers register at start.
set(KST_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(kst_embed_resources target)
  cmake_parse_arguments(ARG "" "MODULE" "ENTRIES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_MODULE}_embedded.cpp)
  set(files)
  set(list_arg)
  foreach(entry IN LISTS ARG_ENTRIES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 2 f)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(GET parts 0 n)
    list(GET parts 1 t)
    list(APPEND files ${f})
    string(APPEND list_arg "${n}|${t}|${f}^")
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DMODULE=${ARG_MODULE} "-DENTRIES=${list_arg}"
            -P ${KST_EMBED_SCRIPT}
    DEPENDS ${files} ${KST_EMBED_SCRIPT}
    COMMENT "Embedding resources of ${ARG_MODULE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
