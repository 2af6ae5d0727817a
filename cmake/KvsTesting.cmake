include(GoogleTest)

# kvs_add_gtest(NAME SOURCES... [LIBS libs...]): one GoogleTest program, its cases registered with CTest.
# Every test runs with the diagnostic category quiet and a fixed time zone unless the test pins its own.
function(kvs_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kvs_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  kvs_register_gtest(${name} 120)
endfunction()

# The zone the local-time tests assume (UTC + 8 hours, no daylight saving), in the form the C
# library of the target reads from TZ: an Olson name on POSIX, name and offset west of UTC on Windows.
if(WIN32)
  set(KVS_TEST_TZ "CST-8")
else()
  set(KVS_TEST_TZ "Asia/Shanghai")
endif()

# The temporary folder of this build tree's tests (GoogleTest's TempDir() and the scratch
# directories of tests/common/portable_test.h read TEST_TMPDIR), so that the test runs of two build
# trees at once never share a file; the files a test names there carry its process id as well. Under
# Wine the tests use the Wine prefix's own temporary folder, which is inside the build tree too.
set(KVS_TEST_TMPDIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${KVS_TEST_TMPDIR})

# kvs_register_gtest(TARGET TIMEOUT): the program's cases as CTest tests. Natively each case is a
# test of its own. Cross-built, the program runs once under Wine as one test (listing the cases would
# mean starting Wine at build time, and one Wine start per case would multiply the run time); it
# passes only on GoogleTest's closing line, so that a crash before it fails whatever Wine reports.
function(kvs_register_gtest name timeout)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
      WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
    kvs_wine_tests(${name} ENVIRONMENT "TZ=${KVS_TEST_TZ}")
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "TZ=${KVS_TEST_TZ}"
                 ENVIRONMENT_MODIFICATION "TEST_TMPDIR=set:${KVS_TEST_TMPDIR}")
  endif()
endfunction()
