# The real target with Qt: the MinGW-w64 i686 cross build (cmake/toolchain-mingw-i686.cmake) plus
# the Qt 5 Core for that target that scripts/build-qt-mingw keeps in its cache
# (KVS_QT_MINGW_DIR, default /var/cache/kvs/qt5-mingw-i686-5.15.8).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)

if(DEFINED ENV{KVS_QT_MINGW_DIR})
  set(KVS_QT_MINGW_CACHE "$ENV{KVS_QT_MINGW_DIR}")
else()
  set(KVS_QT_MINGW_CACHE /var/cache/kvs/qt5-mingw-i686-5.15.8)
endif()
if(NOT EXISTS "${KVS_QT_MINGW_CACHE}/kvs-qt5-mingw.cmake")
  message(FATAL_ERROR "No Qt 5 for MinGW in ${KVS_QT_MINGW_CACHE}: run scripts/build-qt-mingw first")
endif()
# Sets Qt5_DIR / Qt5Core_DIR, adds the cache to the find roots and names Qt Core's DLL
# (KVS_QT_MINGW_RUNTIME_DLLS) that cmake/KvsWindows.cmake copies beside the binaries.
include("${KVS_QT_MINGW_CACHE}/kvs-qt5-mingw.cmake")
# A cache of an older recipe has a Qt5Core.dll without infix, which a host's own Qt5Core.dll
# would stand in for.
if(NOT KVS_QT_MINGW_LIBINFIX)
  message(FATAL_ERROR "The Qt 5 cache in ${KVS_QT_MINGW_CACHE} has no library infix: run scripts/build-qt-mingw to rebuild it")
endif()
