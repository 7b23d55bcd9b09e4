# What `cmake --install` lays out. On Linux an FHS tree: the launcher in bin/, the program
# in libexec/lunvark/, its data folder (music/) in share/lunvark/, and the desktop entry,
# icons, metainfo, manual page and docs. On Windows the folder the zip holds: lunvark.exe
# beside music/ and the notices.
#
# On Linux every file belongs to one of three components, which the Debian packages
# follow: `program` (lunvark), `data` (lunvark-data, the modules, the same on every
# architecture) and `licence` (LICENSE, for a plain install; the packages carry it in
# their copyright files instead). A plain `cmake --install` installs all three.
include(GNUInstallDirs)
set(LUNVARK_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(LUNVARK_CONTACT "The Lunvark developers <developers@lunvark.org>")
# Folders get the same modes whatever the umask of whoever installs or packs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
  # The texts as Windows users open them: named .txt, with CRLF line ends.
  file(READ ${LUNVARK_PACKAGING}/README.txt text_README)
  string(CONFIGURE "${text_README}" text_README @ONLY)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE text_LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/NOTICE text_NOTICE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUNVARK_PACKAGING}/README.txt
               ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE)
  foreach(name README LICENSE NOTICE)
    string(REPLACE "\r\n" "\n" content "${text_${name}}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/${name}.txt "${content}")
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${name}.txt DESTINATION .)
  endforeach()
  return()
endif()

set(LUNVARK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lunvark)
set(LUNVARK_INSTALL_PROGRAMDIR ${CMAKE_INSTALL_LIBEXECDIR}/lunvark)
set(LUNVARK_DATA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lunvark-data)
install(TARGETS lunvark RUNTIME DESTINATION ${LUNVARK_INSTALL_PROGRAMDIR} COMPONENT program)
install(FILES ${LUNVARK_MUSIC_FILES} DESTINATION ${LUNVARK_INSTALL_DATADIR}/music
        COMPONENT data)

foreach(size 16 32 48 64 128 256)
  install(FILES ${LUNVARK_PACKAGING}/icons/lunvark-${size}.png RENAME lunvark.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT program)
endforeach()

configure_file(${LUNVARK_PACKAGING}/lunvark.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/lunvark.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lunvark.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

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
Comment: NOTICE, beside the program's copy of this file, gives the licences of the
 libraries the program links.

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence_text}
")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NOTICE
              ${CMAKE_BINARY_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${LUNVARK_DATA_DOCDIR}
        COMPONENT data)

# Stripping drops the compiler's version notes too, as Debian's own packages have it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUNVARK_INSTALL_PROGRAMDIR}/lunvark\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT program)

# The launcher, the desktop entry, the manual page and the changelogs are written as they
# are installed: the first three name the folders under the prefix this install is made
# for (`cmake --install --prefix`, CPack's /usr), and Debian wants the last two gzipped.
find_program(LUNVARK_GZIP gzip REQUIRED)
string(CONFIGURE [==[
  string(RANDOM LENGTH 12 stage)
  set(stage "@CMAKE_BINARY_DIR@/packaging/stage-${stage}")
  set(LUNVARK_DATA_DIR "${CMAKE_INSTALL_PREFIX}/@LUNVARK_INSTALL_DATADIR@")
  set(LUNVARK_PROGRAM "${CMAKE_INSTALL_PREFIX}/@LUNVARK_INSTALL_PROGRAMDIR@/lunvark")
  set(LUNVARK_DOC_DIR "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DOCDIR@")
  # The launcher holds both paths in single quotes, where only a quote itself acts.
  string(REPLACE "'" "'\\''" LUNVARK_DATA_DIR_QUOTED "${LUNVARK_DATA_DIR}")
  string(REPLACE "'" "'\\''" LUNVARK_PROGRAM_QUOTED "${LUNVARK_PROGRAM}")
  set(PROJECT_VERSION "@PROJECT_VERSION@")
  set(CPACK_PACKAGE_CONTACT "@LUNVARK_CONTACT@")
  set(text PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(script PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
             WORLD_READ WORLD_EXECUTE)
  if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "program")
    configure_file("@LUNVARK_PACKAGING@/lunvark.in" "${stage}/lunvark" @ONLY)
    configure_file("@LUNVARK_PACKAGING@/lunvark.desktop.in" "${stage}/lunvark.desktop" @ONLY)
    configure_file("@LUNVARK_PACKAGING@/lunvark.1.in" "${stage}/lunvark.1" @ONLY)
    configure_file("@LUNVARK_PACKAGING@/changelog.in" "${stage}/changelog" @ONLY)
    execute_process(COMMAND "@LUNVARK_GZIP@" -9n "${stage}/lunvark.1" "${stage}/changelog"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL "${stage}/lunvark" ${script}
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
    file(INSTALL "${stage}/lunvark.desktop" ${text}
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications")
    file(INSTALL "${stage}/lunvark.1.gz" ${text}
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1")
    file(INSTALL "${stage}/changelog.gz" ${text}
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DOCDIR@")
  endif()
  if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "data")
    configure_file("@LUNVARK_PACKAGING@/changelog.in" "${stage}/data/changelog" @ONLY)
    execute_process(COMMAND "@LUNVARK_GZIP@" -9n "${stage}/data/changelog"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL "${stage}/data/changelog.gz" ${text}
         DESTINATION "${CMAKE_INSTALL_PREFIX}/@LUNVARK_DATA_DOCDIR@")
  endif()
  file(REMOVE_RECURSE "${stage}")
]==] install_time @ONLY)
install(CODE "${install_time}" ALL_COMPONENTS)
