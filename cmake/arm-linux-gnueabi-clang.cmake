# File: toolchain for the 32-bit ARM build with clang: the target, flags and
# emulator of arm-linux-gnueabi.cmake, with clang compiling against the
# Debian cross toolchain's headers and linking with its libraries and linker.
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabi.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabi)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabi)
# The GCC installation under /usr/lib/gcc-cross supplies libstdc++, the start
# files and the linker.
set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN /usr)
set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN /usr)
# Headers from the sysroot only, never the host's /usr/include. The linker
# keeps its own search path: the C library's linker scripts name the
# sysroot's files by absolute path.
set(CMAKE_SYSROOT_COMPILE /usr/arm-linux-gnueabi)
# The cross binutils archive googletest's static libraries (llvm-ar need not
# be installed).
find_program(CMAKE_AR arm-linux-gnueabi-ar REQUIRED)
find_program(CMAKE_RANLIB arm-linux-gnueabi-ranlib REQUIRED)
