include(GoogleTest)

# kvs_add_gtest(NAME SOURCES... [LIBS libs...]): one GoogleTest program, its cases registered with CTest.
# Every test runs with the diagnostic category quiet and a fixed time zone unless the test pins its own.
function(kvs_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kvs_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "TZ=Asia/Shanghai")
endfunction()
