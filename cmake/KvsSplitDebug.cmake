# cmake -DOBJCOPY=.. -DOBJDUMP=.. -DOUT=dir -DSYMBOLS=dir -DDLLS=a.dll;b.dll -P KvsSplitDebug.cmake
#
# Each DLL into OUT stripped of everything a loader does not need. A DLL that carries debug
# information leaves it in SYMBOLS/<name>.debug (objcopy --only-keep-debug: the debug sections and
# the symbol table), and its stripped copy names that file, with its checksum, in a
# .gnu_debuglink section, which is how a debugger finds it. A DLL without debug information
# (Qt Core's release build is linked stripped) is stripped all the same and leaves no file.
foreach(var OBJCOPY OBJDUMP OUT SYMBOLS DLLS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KvsSplitDebug.cmake: ${var} not given")
  endif()
endforeach()

foreach(dll IN LISTS DLLS)
  get_filename_component(name "${dll}" NAME)
  execute_process(COMMAND ${OBJDUMP} -h "${dll}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${dll} failed")
  endif()
  set(stripped "${OUT}/${name}")
  if(sections MATCHES "[ \t]\\.debug_info[ \t]")
    set(debug "${SYMBOLS}/${name}.debug")
    execute_process(COMMAND ${OBJCOPY} --only-keep-debug "${dll}" "${debug}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy --only-keep-debug ${dll} failed")
    endif()
    # --add-gnu-debuglink reads the file for its checksum and records only its name.
    execute_process(COMMAND ${OBJCOPY} --strip-all "--add-gnu-debuglink=${debug}" "${dll}" "${stripped}"
                    RESULT_VARIABLE rc)
  else()
    execute_process(COMMAND ${OBJCOPY} --strip-all "${dll}" "${stripped}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --strip-all ${dll} failed")
  endif()
endforeach()
