# `make windows`: what a host installer ships for each adapter, one folder per adapter under
# build/<preset>/windows/: the adapter DLL and Qt Core's DLL, stripped, and beside it a folder of
# their debug information (windows/<adapter>-symbols/<dll>.debug, each DLL naming its file in a
# .gnu_debuglink section), so that a crash dump of the shipped DLLs can still be read. The
# stand-ins (NetSdkModule, HCNetSDK, kvssim, ...) are not shipped: on a host they are the vendors'
# own libraries, installed beside the adapter by the vendors' packages (docs/windows.md).
set(KVS_WINDOWS_DIST ${PROJECT_BINARY_DIR}/windows)
set(dist_targets "")
foreach(lib kvsdk hcsdk)
  if(NOT TARGET ${lib})
    continue()
  endif()
  set(dir ${KVS_WINDOWS_DIST}/${lib})
  set(symbols ${KVS_WINDOWS_DIST}/${lib}-symbols)
  add_custom_target(windows_dist_${lib}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir} ${symbols}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${symbols}
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DOBJDUMP=${CMAKE_OBJDUMP} -DOUT=${dir}
            -DSYMBOLS=${symbols} "-DDLLS=$<TARGET_FILE:${lib}>;${KVS_QT_MINGW_RUNTIME_DLLS}"
            -P ${PROJECT_SOURCE_DIR}/cmake/KvsSplitDebug.cmake
    DEPENDS ${lib}
    COMMENT "Installer set of ${lib} in ${dir}, debug information in ${symbols}"
    VERBATIM)
  list(APPEND dist_targets windows_dist_${lib})
endforeach()
add_custom_target(windows_dist DEPENDS ${dist_targets})
