# The browser page: romsift's core compiled to WebAssembly with clang 14's
# wasm32-wasi target:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake
#   cmake --build build-web          # writes build-web/romsift.html
#
# Every tool and library is looked for first, and a missing one stops the
# configure with the Debian package that brings it, before anything about
# the compilers is cached: the same command works once it is installed.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

function(romsift_wasm_require what path package)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "romsift: the WebAssembly build needs ${what}; on Debian: sudo apt-get install ${package}")
  endif()
endfunction()
foreach(tool clang-14:clang-14 clang++-14:clang-14 wasm-ld-14:lld-14 llvm-ar-14:llvm-14 llvm-ranlib-14:llvm-14)
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 program)
  list(GET tool 1 package)
  find_program(found_${program} ${program} NO_CACHE)
  romsift_wasm_require("${program}" "${found_${program}}" "${package}")
  set(${program}_path "${found_${program}}")
endforeach()
romsift_wasm_require("the WASI C library, /usr/lib/wasm32-wasi/libc.a" /usr/lib/wasm32-wasi/libc.a wasi-libc)
romsift_wasm_require("the C++ library for WASI, /usr/lib/wasm32-wasi/libc++.a" /usr/lib/wasm32-wasi/libc++.a "libc++-14-dev-wasm32 libc++abi-14-dev-wasm32")
romsift_wasm_require("the compiler runtime for WASI"
  /usr/lib/llvm-14/lib/clang/14.0.6/lib/wasi/libclang_rt.builtins-wasm32.a libclang-rt-14-dev-wasm32)

set(CMAKE_C_COMPILER "${clang-14_path}")
set(CMAKE_CXX_COMPILER "${clang++-14_path}")
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The host's ar writes archives without the index wasm-ld needs.
set(CMAKE_AR "${llvm-ar-14_path}" CACHE FILEPATH "Archiver for wasm32")
set(CMAKE_RANLIB "${llvm-ranlib-14_path}" CACHE FILEPATH "Ranlib for wasm32")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)
