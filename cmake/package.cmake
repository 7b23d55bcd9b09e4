# `cpack` in a native build makes lunvark_<version>_amd64.deb and
# lunvark-data_<version>_all.deb, in the Windows build lunvark-<version>-win32.zip;
# scripts/package makes all three from the `package` and `windows` presets.
set(CPACK_PACKAGE_NAME lunvark)
set(CPACK_PACKAGE_VENDOR "The Lunvark developers")
set(CPACK_PACKAGE_CONTACT "${LUNVARK_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Every time in the packages is the last commit's (SOURCE_DATE_EPOCH, which scripts/package
# sets and CPack's DEB generator honours), so two builds of one commit give the same bytes.

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lunvark-${PROJECT_VERSION}-win32)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_zip.cmake)
  # Without the link time in its header the program is the same at every build.
  target_link_options(lunvark PRIVATE -Wl,--no-insert-timestamp)
else()
  set(CPACK_GENERATOR DEB)
  # Installed as the package will be, so the launcher, the desktop entry and the manual
  # page, written at install time, name the folders under /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program data)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Each package's description starts with its own summary line; CPack would put the
  # project's summary before it unless the summary is CPack's own placeholder.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME lunvark)
  # The run-time dependencies are those of the libraries the program links (dpkg-shlibdeps),
  # SDL, which it loads only when no sound server answers (so dpkg-shlibdeps cannot see it),
  # and the music of this very version.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "lunvark-data (= ${PROJECT_VERSION}), libsdl2-2.0-0")
  set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${PROJECT_DESCRIPTION}
Lunvark plays a fixed playlist of thirty Impulse Tracker modules, one after
another and round again, in a borderless window cut to a round medallion with
a bow. Hidden spots on the face go back a track, forward a track, and pause.
Everything on the face shivers by a pixel, and the window wanders slowly over
the screen.")

  set(CPACK_DEBIAN_DATA_PACKAGE_NAME lunvark-data)
  set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
  set(CPACK_COMPONENT_DATA_DESCRIPTION "music for the Lunvark jukebox
The thirty Impulse Tracker modules that Lunvark plays, and their titles and
credits. They are the same on every architecture.")
endif()
include(CPack)
