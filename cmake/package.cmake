# `cpack` in a native build makes lunvark_<version>_amd64.deb, in the Windows build
# lunvark-<version>-win32.zip; scripts/package makes both.
set(CPACK_PACKAGE_NAME lunvark)
set(CPACK_PACKAGE_VENDOR "The Lunvark developers")
set(CPACK_PACKAGE_CONTACT "${LUNVARK_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lunvark-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  # Installed as the package will be, so the desktop entry and the manual page, written
  # at install time, name the data folder under /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The run-time dependencies are those of the libraries the program links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lunvark plays a fixed playlist of thirty Impulse Tracker modules, one after
another and round again, in a borderless window cut to a round medallion with
a bow. Hidden spots on the face go back a track, forward a track, and pause.
Everything on the face shivers by a pixel, and the window wanders slowly over
the screen.")
endif()
include(CPack)
