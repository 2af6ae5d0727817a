# Cross build for the real target, 32-bit x86 Windows, with Debian's MinGW-w64 i686 compiler
# (posix thread model, so that std::thread and std::mutex exist) from `scripts/install-deps windows`.
# Programs run under Wine: CMAKE_CROSSCOMPILING_EMULATOR makes CTest start them through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KVS_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KVS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KVS_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${KVS_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${KVS_MINGW_TRIPLET}-objdump)
set(CMAKE_OBJCOPY ${KVS_MINGW_TRIPLET}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${KVS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc) and winpthread are linked into every program and DLL
# (-static), so that nothing built here imports libstdc++-6.dll, libgcc_s_dw2-1.dll or
# libwinpthread-1.dll: a host process that has DLLs of those names loaded already would be handed
# those (the loader matches a loaded module by name). Libraries named by full path (Qt's and the
# stand-ins' import libraries) are still imported from their DLLs. An exception therefore cannot
# pass from one of our modules into another: none does.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# time_t is 32 bits here (the C library's default for this target): std::time and localtime end
# in January 2038. Clock and local time are taken through the explicit 64-bit calls instead
# (common/platform/clock.h, common/platform/localtime.h); the test windows_<lib>_clock_imports
# checks that no DLL of ours imports a 32-bit form.

find_program(KVS_WINE wine)
if(KVS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVS_WINE})
endif()
