# The program of docs/windows.md, compiled against our vendor headers, prints what kvshost's
# description table prints for hcsdk: neither can change without the other.
execute_process(COMMAND ${PROGRAM} OUTPUT_FILE ${OUTPUT_DIR}/vendor_layouts_program.txt RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program of docs/windows.md failed (${result})")
endif()
execute_process(COMMAND ${KVSHOST} vendor-layouts --adapter hcsdk OUTPUT_FILE ${OUTPUT_DIR}/vendor_layouts_kvshost.txt
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kvshost vendor-layouts --adapter hcsdk failed (${result})")
endif()
execute_process(COMMAND diff -u ${OUTPUT_DIR}/vendor_layouts_kvshost.txt ${OUTPUT_DIR}/vendor_layouts_program.txt
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/windows.md's vendor_layouts.c and kvshost vendor-layouts disagree (diff above)")
endif()
message(STATUS "docs/windows.md's vendor_layouts.c prints what kvshost vendor-layouts --adapter hcsdk prints")
