# qv_add_test(<folder> <name> SOURCES ... [LIBS ...])
# Builds one GoogleTest program for a source folder; every test in it carries the folder as label.
function(qv_add_test folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "/" "_" prefix "${folder}")
  set(target "test_${prefix}_${name}")
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${target}
    PROPERTIES LABELS "${folder}"
    DISCOVERY_TIMEOUT 60)
endfunction()
