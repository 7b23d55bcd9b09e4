# Writes a C++ table of the resources that a resource script names, their bytes included
# with .incbin, and a depfile so the table is rebuilt when the script or a file changes.
# Usage: cmake -DRC=<lunvark.rc> -DOUT=<embedded_resources.cpp> -DDEPFILE=<file> -P embed_resources.cmake
get_filename_component(dir ${RC} DIRECTORY)
set(types_BITMAP 2)
set(types_ICON 14)
set(types_24 24)
set(types_RT_MANIFEST 24)

set(asm "")
set(table "")
set(deps "${RC}")
set(count 0)
if(EXISTS ${RC})
  file(STRINGS ${RC} lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*([0-9]+)[ \t]+([A-Za-z_0-9]+)[ \t]+\"([^\"]+)\"")
      continue()
    endif()
    set(id ${CMAKE_MATCH_1})
    set(type ${types_${CMAKE_MATCH_2}})
    set(path ${dir}/${CMAKE_MATCH_3})
    if(NOT type)
      continue()
    endif()
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${RC} names ${path}, which does not exist")
    endif()
    string(APPEND asm "    \".balign 16\\nlunvark_resource_${count}:\\n.incbin \\\"${path}\\\"\\n\"\n"
                      "    \"lunvark_resource_${count}_end:\\n\"\n")
    string(APPEND table "    {${type}, ${id}, lunvark_resource_${count}, size_t(lunvark_resource_${count}_end - lunvark_resource_${count})},\n")
    string(APPEND decls "extern \"C\" const unsigned char lunvark_resource_${count}[], lunvark_resource_${count}_end[];\n")
    string(APPEND deps " ${path}")
    math(EXPR count "${count} + 1")
  endforeach()
endif()

if(count EQUAL 0)
  set(table "    {0, 0, nullptr, 0},\n")
endif()
file(WRITE ${OUT} "// Generated from ${RC}; do not edit.
#include \"host.h\"

asm(\".section .rodata\\n\"
${asm}    \".previous\\n\");
${decls}
namespace win32 {
const Resource RESOURCES[] = {
${table}};
const size_t RESOURCE_COUNT = ${count};
}  // namespace win32
")
file(WRITE ${DEPFILE} "${OUT}: ${deps}\n")
