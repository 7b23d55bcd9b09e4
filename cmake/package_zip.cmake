# Run by CPack once it has made the Windows zip: packs the staged folder again with its
# entries in sorted order, without owners or Unix times (zip -X) and every file dated
# SOURCE_DATE_EPOCH where it is set, so that the zip is the same whoever builds it and in
# whatever order the file system lists the folder.
find_program(zip zip REQUIRED)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${top}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(APPEND entries "${CPACK_PACKAGE_FILE_NAME}")
list(SORT entries)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(touch touch REQUIRED)
  execute_process(COMMAND ${touch} -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries}
                  WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
endif()
list(JOIN entries "\n" names)
file(WRITE "${top}/entries.txt" "${names}\n")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE "${package}")
  # A zip's times are local times: taken in UTC, they are the same in every time zone.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${zip} -X -q -9 "${package}" -@
                  WORKING_DIRECTORY "${top}" INPUT_FILE "${top}/entries.txt"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
