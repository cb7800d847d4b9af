# Shared by the Linux cross toolchain files: Debian's cross compiler for
# ROMSIFT_CROSS_TRIPLE, its sysroot, and qemu-user to run what it builds, so
# that the whole test suite runs for the target. Debian packages:
# g++-<triple> and qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ROMSIFT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ROMSIFT_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ROMSIFT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -L: the target's dynamic loader and libraries come from the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMSIFT_QEMU};-L;/usr/${ROMSIFT_CROSS_TRIPLE})
