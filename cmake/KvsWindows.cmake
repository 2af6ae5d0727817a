# Windows-only pieces of the build. Included by the top-level CMakeLists on WIN32.

# The DLL names a host process may already have loaded for its own use, which no module of ours
# may therefore import: a Qt 5 Core without a library infix and MinGW's runtime DLLs. The runtime
# is linked in (cmake/toolchain-mingw-i686.cmake), Qt Core carries an infix
# (scripts/build-qt-mingw); tests/windows checks both, and loads the adapters into a host that
# holds decoys of these names.
set(KVS_HOST_OWNED_DLLS Qt5Core.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)

# Windows DLLs carry their plain names (kvsdk.dll, NetSdkModule.dll), as a host and the adapters
# expect them; import libraries keep MinGW's lib*.dll.a names.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# kvs_stdcall_import_library(TARGET [DEF]): for a DLL whose exports use the callee-cleans
# convention and must carry plain names, as the vendors' DLLs do (the stand-ins). With a .def (which
# names them plainly, ordinals and all) the link resolves its names quietly; without one the link
# strips the @N from every export. After each link the import library is rewritten so that MinGW
# callers link by name@N while importing the plain names and ordinals
# (cmake/KvsStdcallImportLib.cmake).
function(kvs_stdcall_import_library target)
  set(extra "")
  if(ARGC GREATER 1)
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    set(extra -DDEF=${ARGV1})
  else()
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} ${extra} -DDLL=$<TARGET_FILE:${target}>
            -DIMPLIB=$<TARGET_LINKER_FILE:${target}> -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
            -DOBJDUMP=${CMAKE_OBJDUMP} -DOUT_DEF=${CMAKE_CURRENT_BINARY_DIR}/${target}.decorated.def
            -P ${PROJECT_SOURCE_DIR}/cmake/KvsStdcallImportLib.cmake
    COMMENT "Import library of ${target} with stdcall names"
    VERBATIM)
endfunction()

# Qt 5 Core for this target (cmake/toolchain-mingw-i686-qt.cmake names its DLL), beside every
# program of this build.
if(KVS_WITH_QT AND KVS_QT_MINGW_RUNTIME_DLLS)
  file(COPY ${KVS_QT_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()

# Wine, headless, for every test program of this build: a prefix inside the build folder, no
# display, no debug channels, no installers for .NET or HTML engines, no debugger attached to a
# crashing program. The server is started by the test windows_wine_start and ended by
# windows_wine_stop (the CTest fixture "wine", tests/windows), so that no test's program leaves it
# holding CTest's pipes.
set(KVS_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KVS_WINE_OVERRIDES "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d")
set(KVS_WINE_ENV "WINEPREFIX=${KVS_WINE_PREFIX}" "WINEDEBUG=-all" "DISPLAY=" "${KVS_WINE_OVERRIDES}")

# kvs_wine_tests(TEST... [ENVIRONMENT vars...]): these tests run under the Wine session.
function(kvs_wine_tests)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${KVS_WINE_ENV};${ARG_ENVIRONMENT}")
endfunction()
