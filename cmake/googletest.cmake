# GoogleTest for the tests: an installed copy for the target, else (when
# cross-compiling) one built for the target from Debian's googletest sources,
# else the tests are off and configuring says how to get them. A cross build
# runs its tests only under an emulator.
# Tests asked for with -DROMSIFT_BUILD_TESTS=ON are never turned off.
function(romsift_tests_off reason)
  if(romsift_tests_demanded)
    message(FATAL_ERROR "romsift: ROMSIFT_BUILD_TESTS is ON, but ${reason}")
  endif()
  message(STATUS "romsift: tests off: ${reason}")
  set(ROMSIFT_BUILD_TESTS OFF PARENT_SCOPE)
endfunction()

if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  romsift_tests_off("cross-compiling without CMAKE_CROSSCOMPILING_EMULATOR to run them")
  return()
endif()
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  set(default_source "")
  if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(default_source /usr/src/googletest)
  endif()
  set(ROMSIFT_GOOGLETEST_SOURCE "${default_source}" CACHE PATH
    "GoogleTest sources to build with the project when no installed copy is found")
  if(ROMSIFT_GOOGLETEST_SOURCE AND NOT EXISTS "${ROMSIFT_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(STATUS "romsift: no GoogleTest sources in ROMSIFT_GOOGLETEST_SOURCE=${ROMSIFT_GOOGLETEST_SOURCE}")
  elseif(ROMSIFT_GOOGLETEST_SOURCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ROMSIFT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its headers as system headers and its sources quiet: the project's
    # warnings are not for them.
    set_target_properties(gtest PROPERTIES
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES $<TARGET_PROPERTY:gtest,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(gtest PRIVATE -w)
    if(NOT TARGET GTest::gtest) # newer sources make them themselves
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(GTest_FOUND TRUE)
  endif()
endif()
if(NOT GTest_FOUND)
  romsift_tests_off("GoogleTest not found (Debian: sudo apt-get install libgtest-dev; Homebrew: brew install googletest)")
endif()
