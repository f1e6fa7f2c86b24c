# File: toolchain for the 32-bit ARM build (ARMv7-A Thumb-2, VFPv3 + NEON,
# softfp calls); its programs run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(VEK_ARM_FLAGS "-march=armv7-a -mthumb -mfpu=neon -mfloat-abi=softfp -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${VEK_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VEK_ARM_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VEK_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env;QEMU_LD_PREFIX=/usr/arm-linux-gnueabi;QEMU_CPU=cortex-a8;${VEK_QEMU_ARM})
