# Registration of the GoogleTest programs of the engine, the converters and
# the text library.
#
# plumora_add_gtests(<target> LABEL <label> SOURCES <file>...
#                    [LIBRARIES <lib>...] [RUNS <target>...]
#                    [DEFINITIONS <name=value>...] [TIMEOUT <seconds>])
#
# Builds the test program <target> from SOURCES, linked to the LIBRARIES and
# GoogleTest, and registers each of its tests with CTest under the LABEL
# (one label per area, so that `ctest -L` runs an area alone). RUNS are the
# programs the tests start for real: they are built first, and the tests
# find them through DEFINITIONS such as PLUMCORE_BIN="$<TARGET_FILE:plumcore>".
# TIMEOUT is per test, 120 seconds unless given.
include(GoogleTest)

function(plumora_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;TIMEOUT" "SOURCES;LIBRARIES;RUNS;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "plumora_add_gtests(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_LABEL OR NOT arg_SOURCES)
    message(FATAL_ERROR "plumora_add_gtests(${target}) needs a LABEL and SOURCES")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  foreach(program IN LISTS arg_RUNS)
    add_dependencies(${target} ${program})
  endforeach()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS ${arg_LABEL})
endfunction()
