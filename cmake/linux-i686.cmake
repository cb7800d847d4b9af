# Cross build for 32-bit x86, tested under qemu-user:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ROMSIFT_CROSS_TRIPLE i686-linux-gnu)
set(ROMSIFT_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
