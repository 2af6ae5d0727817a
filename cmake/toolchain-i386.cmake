# 32-bit x86 Linux build on an x86-64 Debian machine: the multilib compiler with -m32 and the i386
# multiarch libraries (Qt 5, GoogleTest) from `scripts/install-deps i386`. The programs run natively,
# so this is not treated as a cross build (tests are discovered and run directly).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# 64-bit time_t and file offsets (glibc 2.34 and later), so that time values up to 2106 convert
# here. The Windows target has a 32-bit time_t (MSVCRT under MinGW-w64); there the code takes the
# 64-bit calls explicitly (_time64, _localtime64_s: common/platform/clock.h, localtime.h), and
# the clock files refuse to build on a POSIX target whose time_t is narrower.
set(CMAKE_C_FLAGS_INIT "-m32 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Package configs and libraries come from the i386 multiarch folders, never the native ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PREFIX_PATH "")
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake /lib/x86_64-linux-gnu)
set(CMAKE_SYSTEM_LIBRARY_PATH /usr/lib/i386-linux-gnu /lib/i386-linux-gnu)
set(Qt5_DIR /usr/lib/i386-linux-gnu/cmake/Qt5 CACHE PATH "i386 Qt 5 package config")
set(GTest_DIR /usr/lib/i386-linux-gnu/cmake/GTest CACHE PATH "i386 GoogleTest package config")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
