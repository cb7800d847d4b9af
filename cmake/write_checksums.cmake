# After cpack: SHA256SUMS beside the packages, one line a package, in the
# form `sha256sum -c SHA256SUMS` reads. Each generator adds its own files.
# The packages are still in cpack's work folder here; the sums go where
# they end up.
set(sums_file "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(lines "")
  if(EXISTS "${sums_file}")
    file(STRINGS "${sums_file}" lines)
  endif()
  get_filename_component(name "${package}" NAME)
  list(FILTER lines EXCLUDE REGEX "  ${name}$")
  file(SHA256 "${package}" hash)
  list(APPEND lines "${hash}  ${name}")
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(WRITE "${sums_file}" "${text}\n")
endforeach()
