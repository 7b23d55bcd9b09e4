# Run by CPack between staging the files and packing them: every staged file and folder
# takes the time SOURCE_DATE_EPOCH names, where a package builder sets it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
find_program(touch touch REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
execute_process(COMMAND ${touch} -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${CPACK_TEMPORARY_DIRECTORY}"
                        ${staged}
                COMMAND_ERROR_IS_FATAL ANY)
