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

set(CMAKE_FIND_ROOT_PATH /usr/${KVS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime DLLs (libstdc++-6, libgcc_s_dw2-1, libwinpthread-1) are linked
# dynamically, as a Windows installation ships them; cmake/KvsWindows.cmake copies them beside
# the binaries.
find_program(KVS_WINE wine)
if(KVS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVS_WINE})
endif()
