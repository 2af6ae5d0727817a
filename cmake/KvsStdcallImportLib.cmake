# cmake -DDLL=... -DIMPLIB=... -DNM=... -DDLLTOOL=... -DOUT_DEF=... [-DDEF=...] [-DOBJDUMP=...]
#       -P KvsStdcallImportLib.cmake
#
# Rewrites a MinGW DLL's import library so that callers of its callee-cleans (stdcall) exports
# link. Windows programs import such functions under their plain names (as the vendors' DLLs
# export them, and as an MSVC .def names them); a MinGW caller, though, refers to one as name@N
# (N = bytes of arguments), and the import library ld writes for plain names has no name@N
# symbols. Here every export gets its @N from the DLL's own symbol table, and dlltool --kill-at
# writes the import library from that: name@N symbols for the callers, the plain name or the
# ordinal in what they import.
#
# The exports come from DEF when given (its ordinals and NONAME kept), otherwise from the DLL's
# export table (read with OBJDUMP; the DLL was linked with --kill-at).
foreach(var DLL IMPLIB NM DLLTOOL OUT_DEF)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KvsStdcallImportLib: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KvsStdcallImportLib: ${NM} failed on ${DLL}")
endif()
# "<address> T _name@N": the argument bytes of every stdcall function of the DLL.
string(REGEX MATCHALL "[0-9a-fA-F]+ T _[A-Za-z0-9_]+@[0-9]+" decorated "${symbols}")
foreach(line IN LISTS decorated)
  string(REGEX REPLACE "^.* T _([A-Za-z0-9_]+)@([0-9]+)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 bytes)
  set(bytes_${name} ${bytes})
endforeach()

get_filename_component(dll_name ${DLL} NAME)
if(DEFINED DEF)
  file(STRINGS ${DEF} lines)
else()
  if(NOT DEFINED OBJDUMP)
    message(FATAL_ERROR "KvsStdcallImportLib: OBJDUMP not given (needed without DEF)")
  endif()
  execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "KvsStdcallImportLib: ${OBJDUMP} failed on ${DLL}")
  endif()
  # The names of the "[Ordinal/Name Pointer] Table": "\t[   3] NET_DVR_Init".
  string(REGEX REPLACE "^.*\\[Ordinal/Name Pointer\\] Table" "" table "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  get_filename_component(library ${DLL} NAME_WE)
  set(lines "LIBRARY ${library}" "EXPORTS")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND lines "    ${name}")
  endforeach()
endif()

set(out "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" code "${line}")       # comment
  string(STRIP "${code}" code)
  if(code MATCHES "^EXPORTS")
    set(in_exports TRUE)
  elseif(code MATCHES "^(LIBRARY|NAME|DESCRIPTION|VERSION|HEAPSIZE|STACKSIZE|SECTIONS)")
    set(in_exports FALSE)
  elseif(in_exports AND code MATCHES "^([A-Za-z0-9_]+)(.*)$")
    set(name ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    if(DEFINED bytes_${name})
      set(code "${name}@${bytes_${name}}${rest}")
    endif()
  endif()
  string(APPEND out "${code}\n")
endforeach()
file(WRITE ${OUT_DEF} "${out}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${OUT_DEF} --dllname ${dll_name}
                        --output-lib ${IMPLIB}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KvsStdcallImportLib: ${DLLTOOL} failed on ${OUT_DEF}")
endif()
