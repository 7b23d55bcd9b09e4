# What `cmake --install` lays out. On Linux an FHS tree: the launcher in bin/, the program
# in libexec/lunvark/, its data folder (music/) in share/lunvark/, and the desktop entry,
# icons, metainfo, manual page and docs. On Windows the folder the zip holds: lunvark.exe
# beside music/ and the notices.
include(GNUInstallDirs)
set(LUNVARK_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(LUNVARK_CONTACT "The Lunvark developers <developers@lunvark.org>")

# The modules the track list names, and the list itself.
set(tracks ${PROJECT_SOURCE_DIR}/music/tracks.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tracks})
file(STRINGS ${tracks} rows)
list(POP_FRONT rows)
set(LUNVARK_MUSIC_FILES ${tracks})
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 1 module)
  list(APPEND LUNVARK_MUSIC_FILES ${PROJECT_SOURCE_DIR}/music/${module})
endforeach()

if(WIN32)
  install(TARGETS lunvark RUNTIME DESTINATION .)
  install(FILES ${LUNVARK_MUSIC_FILES} DESTINATION music)
  configure_file(${LUNVARK_PACKAGING}/README.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
                ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
  return()
endif()

set(LUNVARK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lunvark)
set(LUNVARK_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_LIBEXECDIR}/lunvark)
install(TARGETS lunvark RUNTIME DESTINATION ${LUNVARK_INSTALL_PROGRAMDIR})
install(FILES ${LUNVARK_MUSIC_FILES} DESTINATION ${LUNVARK_INSTALL_DATADIR}/music)

# The launcher finds both from its own folder, so a moved tree still starts.
file(RELATIVE_PATH LAUNCHER_TO_DATA ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${LUNVARK_INSTALL_DATADIR})
file(RELATIVE_PATH LAUNCHER_TO_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${LUNVARK_INSTALL_PROGRAMDIR}/lunvark)
# They stand inside double quotes in the script, where these characters would act.
if("${LAUNCHER_TO_DATA}${LAUNCHER_TO_PROGRAM}" MATCHES "[\"$`\\\n]")
  message(FATAL_ERROR "the install folders must not contain \", $, ` or \\")
endif()
configure_file(${LUNVARK_PACKAGING}/lunvark.in ${CMAKE_BINARY_DIR}/packaging/lunvark @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/lunvark DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 32 48 64 128 256)
  install(FILES ${LUNVARK_PACKAGING}/icons/lunvark-${size}.png RENAME lunvark.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(${LUNVARK_PACKAGING}/lunvark.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/lunvark.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lunvark.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian asks every package for a copyright file; this one is LICENSE in its format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n(Copyright \\(c\\) )?([^\n]*)\n\n" "" licence_text "${licence}")
set(copyright_holder "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: lunvark
Comment: NOTICE, beside this file, gives the licences of the libraries the program links.

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_text}
")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/NOTICE ${CMAKE_BINARY_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry, the manual page and the changelog are written as they are installed:
# the first two name the data folder under the prefix this install is made for
# (`cmake --install --prefix`, CPack's /usr), and Debian wants the last two gzipped.
find_program(LUNVARK_GZIP gzip REQUIRED)
string(CONFIGURE [==[
  string(RANDOM LENGTH 12 stage)
  set(stage "@CMAKE_BINARY_DIR@/packaging/stage-${stage}")
  set(LUNVARK_DATA_DIR "${CMAKE_INSTALL_PREFIX}/@LUNVARK_INSTALL_DATADIR@")
  set(LUNVARK_PROGRAM "${CMAKE_INSTALL_PREFIX}/@LUNVARK_INSTALL_PROGRAMDIR@/lunvark")
  set(LUNVARK_DOC_DIR "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DOCDIR@")
  set(PROJECT_VERSION "@PROJECT_VERSION@")
  set(CPACK_PACKAGE_CONTACT "@LUNVARK_CONTACT@")
  configure_file("@LUNVARK_PACKAGING@/lunvark.desktop.in" "${stage}/lunvark.desktop" @ONLY)
  configure_file("@LUNVARK_PACKAGING@/lunvark.6.in" "${stage}/lunvark.6" @ONLY)
  configure_file("@LUNVARK_PACKAGING@/changelog.in" "${stage}/changelog" @ONLY)
  execute_process(COMMAND "@LUNVARK_GZIP@" -9n "${stage}/lunvark.6" "${stage}/changelog"
                  COMMAND_ERROR_IS_FATAL ANY)
  set(mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(INSTALL "${stage}/lunvark.desktop" ${mode}
       DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications")
  file(INSTALL "${stage}/lunvark.6.gz" ${mode}
       DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man6")
  file(INSTALL "${stage}/changelog.gz" ${mode}
       DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DOCDIR@")
  file(REMOVE_RECURSE "${stage}")
]==] install_time @ONLY)
install(CODE "${install_time}")
