# The scenarios of the simulated Mac, kept beside them: every .scn here and
# every row of a .family (sim/simulate --names lists them): one CTest entry
# each, and the demo's choices. The configure step runs again when a
# scenario file comes or goes or changes, so a new scenario is a new file
# here and nothing more.
file(GLOB scenario_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/scenarios/*.scn
     ${CMAKE_CURRENT_LIST_DIR}/scenarios/*.family)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scenario_files})
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/sim/simulate --names
                OUTPUT_VARIABLE TOVI_SCENARIOS RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "sim/simulate --names failed: a scenario in tests/e2e/scenarios cannot be read")
endif()
string(REPLACE "\n" ";" TOVI_SCENARIOS "${TOVI_SCENARIOS}")
list(REMOVE_ITEM TOVI_SCENARIOS "")
