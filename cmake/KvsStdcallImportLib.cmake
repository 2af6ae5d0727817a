# cmake -DDEF=... -DDLL=... -DIMPLIB=... -DNM=... -DDLLTOOL=... -DOUT_DEF=... -P KvsStdcallImportLib.cmake
#
# Rewrites a MinGW DLL's import library so that callers of its callee-cleans (stdcall) exports
# link. The .def names the exports undecorated, as Windows programs import them (and as an MSVC
# .def names them); a MinGW caller, though, refers to a stdcall function as name@N (N = bytes of
# arguments), and the import library ld writes from such a .def has no name@N symbols. Here each
# .def entry gets its @N from the DLL's own symbol table, and dlltool --kill-at writes the import
# library from that: name@N symbols for the callers, the undecorated name or the ordinal in what
# they import.
foreach(var DEF DLL IMPLIB NM DLLTOOL OUT_DEF)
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

file(STRINGS ${DEF} lines)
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

get_filename_component(dll_name ${DLL} NAME)
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${OUT_DEF} --dllname ${dll_name}
                        --output-lib ${IMPLIB}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KvsStdcallImportLib: ${DLLTOOL} failed on ${OUT_DEF}")
endif()
