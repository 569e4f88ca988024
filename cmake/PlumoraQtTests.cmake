# Registration of the workbench's QtTest programs.
#
# plumora_add_qt_test(<name> [SOURCES <file>...] [TIMEOUT <seconds>])
#
# Builds <name>.cpp (and the extra SOURCES) of the calling folder into the
# program plumdesk_<name>, linked to the workbench test kit and compiled with
# the kit's precompiled Qt headers, and registers it with CTest under the
# same name. Every test program lands in one folder, beside the small child
# program the runner tests start (the runner looks in its own folder first),
# and runs offscreen with the workbench settings in a folder of its own, never
# the user's: the GIS link there takes any free port, so that a workbench or
# another test already on port 9005 cannot change what a test sees.
function(plumora_add_qt_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "plumora_add_qt_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()

  set(target plumdesk_${name})
  add_executable(${target} ${name}.cpp ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE plumdesk_testkit)
  target_precompile_headers(${target} REUSE_FROM plumdesk_testkit)
  # A test includes its own moc output, which leaves the generated moc
  # collection empty: loading the large precompiled header for it would cost
  # more than compiling it.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The programs the tests run for real, built first.
  add_dependencies(${target} plumfake plumcore srccad isocad)

  set(config ${CMAKE_CURRENT_BINARY_DIR}/config/${target})
  file(WRITE ${config}/Vantaris/PLUMORA.conf "[QGIS]\nPort=0\n")
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    TIMEOUT ${arg_TIMEOUT}
    LABELS workbench
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${config}")
endfunction()
