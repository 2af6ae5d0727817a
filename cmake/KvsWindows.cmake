# Windows-only pieces of the build. Included by the top-level CMakeLists on WIN32.

# MinGW's runtime DLLs, copied into the binary folder so that programs run there (and under Wine)
# exactly as they would from an installation folder.
if(MINGW)
  set(KVS_MINGW_RUNTIME_DLLS "")
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "MinGW runtime ${dll} not found (got '${path}')")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND KVS_MINGW_RUNTIME_DLLS "${path}")
  endforeach()
  file(COPY ${KVS_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()

# Windows DLLs carry their plain names (kvsdk.dll, NetSdkModule.dll), as a host and the adapters
# expect them; import libraries keep MinGW's lib*.dll.a names.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
