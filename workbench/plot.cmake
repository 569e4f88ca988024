# Plot panel component and the impact-distance diagram page, with their
# checks. Included from workbench/CMakeLists.txt.

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

set(PLOT_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(PLOT_ROOT ${PLOT_DIR} DIRECTORY)

add_library(plumdesk_plot STATIC
  ${PLOT_DIR}/components/plotpanelmath.cpp
  ${PLOT_DIR}/components/plotpanelmath.h
  ${PLOT_DIR}/components/plotpanelzk.cpp
  ${PLOT_DIR}/components/plotpanelzk.h
  ${PLOT_DIR}/src/diagform.cpp
  ${PLOT_DIR}/src/diagform.h
  ${PLOT_DIR}/src/diagramdialogs.cpp
  ${PLOT_DIR}/src/diagramdialogs.h
  ${PLOT_DIR}/src/diagramexport.cpp
  ${PLOT_DIR}/src/diagramexport.h
  ${PLOT_DIR}/src/diagramfile.cpp
  ${PLOT_DIR}/src/diagramfile.h
  ${PLOT_DIR}/src/diagrampage.cpp
  ${PLOT_DIR}/src/diagrampage.h
)
target_include_directories(plumdesk_plot PUBLIC ${PLOT_DIR}/components ${PLOT_DIR}/src)
target_link_libraries(plumdesk_plot PUBLIC plumtext Qt6::Widgets)
set_target_properties(plumdesk_plot PROPERTIES AUTOMOC ON)

# Pictures drawn by the checks are kept here to be looked at.
set(PLOT_ARTIFACT_DIR ${CMAKE_BINARY_DIR}/test-artifacts)
file(MAKE_DIRECTORY ${PLOT_ARTIFACT_DIR})

function(plot_add_test name)
  set(target plumdesk_${name})
  add_executable(${target} ${PLOT_DIR}/tests/${name}.cpp)
  target_link_libraries(${target} PRIVATE ${ARGN} plumdesk_plot Qt6::Test)
  target_compile_definitions(${target} PRIVATE
    PLOT_TEST_DATA_DIR="${PLOT_DIR}/tests/data"
    PLOT_ARTIFACT_DIR="${PLOT_ARTIFACT_DIR}"
    PLUMORA_SOURCE_DIR="${PLOT_ROOT}")
  set_target_properties(${target} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/plot-tests)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS workbench
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

plot_add_test(tst_plotpanel)
plot_add_test(tst_diagram)

# The diagram check also draws a file that the real engine writes.
if(TARGET plumcore)
  set_property(TEST plumdesk_tst_diagram APPEND PROPERTY ENVIRONMENT
    "PLUMORA_PLUMCORE=$<TARGET_FILE:plumcore>")
endif()

# The page wired into the workbench's own boxes and number setting; only
# where the workbench's Qt layer and its test kit are built as well (they
# are defined after this file is read, hence the deferred check).
function(plot_add_bridge_test)
  if(TARGET plumdesk_lib AND TARGET plumdesk_testkit)
    plot_add_test(tst_diagrambridge plumdesk_testkit plumdesk_lib)
  endif()
endfunction()
cmake_language(DEFER CALL plot_add_bridge_test)
