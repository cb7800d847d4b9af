# Release packages: a .tar.gz and a .deb on Linux, a .zip with romsift.exe
# and a short text on use for Windows. The version is the project's.
set(CPACK_PACKAGE_NAME romsift)
set(CPACK_PACKAGE_VENDOR "The romsift developers")
set(CPACK_PACKAGE_CONTACT "The romsift developers <romsift@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  install(FILES "${PROJECT_SOURCE_DIR}/doc/README-windows.txt" DESTINATION . RENAME README.txt)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary above is the first line; this is the body.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "romsift finds the PocketStation executable in a PlayStation memory card image (.gme) and writes it as a flat .bin file, zero-padded to a multiple of 16 bytes.")
endif()

include(CPack)
