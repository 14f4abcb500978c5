# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
#
# The libraries come from a root of unpacked Debian arm64 packages, given as RV_ARM64_ROOT
# (a cache variable, or the environment variable of that name); scripts/test-arm64 makes one.
# Test programs run through qemu-aarch64 with that root as the library prefix, so CTest runs
# them as it does native ones, without binfmt.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DRV_ARM64_ROOT=/path/to/arm64-root
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT RV_ARM64_ROOT AND DEFINED ENV{RV_ARM64_ROOT})
  set(RV_ARM64_ROOT $ENV{RV_ARM64_ROOT})
endif()
if(NOT RV_ARM64_ROOT OR NOT EXISTS "${RV_ARM64_ROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "RV_ARM64_ROOT ('${RV_ARM64_ROOT}') is not a root of arm64 packages; "
                      "scripts/test-arm64 makes one")
endif()
set(RV_ARM64_ROOT ${RV_ARM64_ROOT} CACHE PATH "Root of the unpacked arm64 packages")
# try_compile projects read this file again; they need the root too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RV_ARM64_ROOT)

set(CMAKE_SYSROOT ${RV_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH ${RV_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 .pc files and prefixes their paths with the root. The root's own
# system folders stay out of the flags: an -isystem of its /usr/include would come before the C++
# library's headers and break their #include_next.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${RV_ARM64_ROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${RV_ARM64_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${RV_ARM64_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSTEM_INCLUDE_PATH} "${RV_ARM64_ROOT}/usr/include:${RV_ARM64_ROOT}/usr/include/aarch64-linux-gnu")
set(ENV{PKG_CONFIG_SYSTEM_LIBRARY_PATH} "${RV_ARM64_ROOT}/usr/lib/aarch64-linux-gnu:${RV_ARM64_ROOT}/lib/aarch64-linux-gnu")
unset(ENV{PKG_CONFIG_PATH})

find_program(RV_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RV_QEMU_AARCH64} -L ${RV_ARM64_ROOT})
