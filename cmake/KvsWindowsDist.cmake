# `make windows`: what a host installer ships for each adapter, one folder per adapter under
# build/<preset>/windows/: the adapter DLL, Qt5Core.dll and the MinGW runtime DLLs. The stand-ins
# (NetSdkModule, HCNetSDK, kvssim, ...) are not shipped: on a host they are the vendors' own
# libraries, installed beside the adapter by the vendors' packages (docs/windows.md).
set(KVS_WINDOWS_DIST ${PROJECT_BINARY_DIR}/windows)
set(dist_targets "")
foreach(lib kvsdk hcsdk)
  if(NOT TARGET ${lib})
    continue()
  endif()
  set(dir ${KVS_WINDOWS_DIST}/${lib})
  add_custom_target(windows_dist_${lib}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${lib}> ${KVS_QT_MINGW_RUNTIME_DLLS} ${dir}
    DEPENDS ${lib}
    COMMENT "Installer set of ${lib} in ${dir}"
    VERBATIM)
  list(APPEND dist_targets windows_dist_${lib})
endforeach()
add_custom_target(windows_dist DEPENDS ${dist_targets})
