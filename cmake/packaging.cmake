# Documents, licence and release packages: a .tar.gz and a .deb on Linux, a
# .zip with the three .exe files, a short text on use and the licence for Windows.
# The version is the project's. Packages are reproducible: cpack dates every
# file by SOURCE_DATE_EPOCH, which defaults to the changelog's newest date.
set(CPACK_PACKAGE_NAME romsift)
set(CPACK_PACKAGE_VENDOR "The romsift developers")
set(CPACK_PACKAGE_CONTACT "The romsift developers <romsift@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build[^/]*/;/node_modules/;/crash-;/leak-;/timeout-;/oom-")
set(CPACK_STRIP_FILES ON)

# SOURCE_DATE_EPOCH for cpack: as set when cpack runs, else the date of the
# newest entry of the changelog (NEWS), as Debian takes it: the same for a
# checkout and for a source tarball, whatever the build machine has.
# The date is an RFC 5322 one, "Sat, 12 Dec 2026 12:00:00 +0000", turned into
# seconds here so that no platform's date command is needed.
file(STRINGS "${PROJECT_SOURCE_DIR}/NEWS" changelog_trailers REGEX "^ -- .*>  ")
list(GET changelog_trailers 0 newest_trailer)
if(NOT newest_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "romsift: the newest entry in NEWS has no date of the form 'Sat, 12 Dec 2026 12:00:00 +0000'")
endif()
set(day ${CMAKE_MATCH_1})
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND month_names "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
set(year ${CMAKE_MATCH_3})
# Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted
# from March so that the leap day ends the year.
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
  math(EXPR month_from_march "${month} + 9")
else()
  math(EXPR month_from_march "${month} - 3")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR source_date_epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400
  + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}
  ${CMAKE_MATCH_7} (-1) * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(cpack_project_config "${PROJECT_BINARY_DIR}/romsift-cpack-config.cmake")
# A .deb without Depends: would install where it cannot run: stop instead.
file(WRITE "${cpack_project_config}"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} \"${source_date_epoch}\")\n"
  "endif()\n"
  "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
  "  find_program(ROMSIFT_SHLIBDEPS dpkg-shlibdeps)\n"
  "  if(NOT ROMSIFT_SHLIBDEPS)\n"
  "    message(FATAL_ERROR \"romsift: dpkg-shlibdeps is missing, so the .deb would declare no dependencies (Debian: sudo apt-get install dpkg-dev)\")\n"
  "  endif()\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE "${cpack_project_config}")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/write_checksums.cmake")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  install(FILES "${PROJECT_SOURCE_DIR}/doc/README-windows.txt" DESTINATION . RENAME README.txt)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)
else()
  set(docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/romsift")
  # The licence as Debian's machine-readable copyright file.
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  string(FIND "${licence}" "Permission is hereby granted" licence_start)
  string(SUBSTRING "${licence}" ${licence_start} -1 licence)
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  file(WRITE "${PROJECT_BINARY_DIR}/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: romsift\n"
    "Upstream-Contact: ${CPACK_PACKAGE_CONTACT}\n\n"
    "Files: *\n"
    "Copyright: 2026 The romsift developers\n"
    "License: Expat\n\n"
    "License: Expat\n ${licence}\n")
  install(FILES "${PROJECT_BINARY_DIR}/copyright" DESTINATION "${docdir}")

  # The manual page and the changelog compressed, with no name or date inside.
  find_program(ROMSIFT_GZIP gzip)
  function(install_document source destination compressed_name)
    if(ROMSIFT_GZIP)
      set(output "${PROJECT_BINARY_DIR}/${compressed_name}")
      add_custom_command(OUTPUT "${output}"
        COMMAND "${ROMSIFT_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/${source}" > "${output}"
        DEPENDS "${PROJECT_SOURCE_DIR}/${source}" VERBATIM)
      add_custom_target("compress_${compressed_name}" ALL DEPENDS "${output}")
      install(FILES "${output}" DESTINATION "${destination}")
    else()
      install(FILES "${PROJECT_SOURCE_DIR}/${source}" DESTINATION "${destination}")
    endif()
  endfunction()
  install_document(doc/romsift.1 "${CMAKE_INSTALL_MANDIR}/man1" romsift.1.gz)
  install_document(doc/romsift-pack.1 "${CMAKE_INSTALL_MANDIR}/man1" romsift-pack.1.gz)
  install_document(doc/romsift-unpack.1 "${CMAKE_INSTALL_MANDIR}/man1" romsift-unpack.1.gz)
  install_document(NEWS "${docdir}" changelog.gz)

  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The summary above is the first line; this is the body, in short lines.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "romsift finds the PocketStation executable in a PlayStation memory card\n"
    "image (.gme) and writes it as a flat .bin file, zero-padded to a multiple\n"
    "of 16 bytes. romsift-pack puts PocketStation programs on a freshly\n"
    "formatted card image (.gme or raw) for emulators and card writers;\n"
    "romsift-unpack writes every program of a card as a .bin file of its own.")
endif()

include(CPack)
