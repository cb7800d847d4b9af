# Cross build for 32-bit ARM with hardware floating point (a Raspberry Pi system, for one), tested under qemu-user:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ROMSIFT_CROSS_TRIPLE arm-linux-gnueabihf)
set(ROMSIFT_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
