# The release archive is the same bytes when built again from the same
# source in another folder:
#   cmake -DSOURCE_DIR=... -DFIRST=ARCHIVE -DWORK_DIR=... -DTOOLCHAIN=... -P release_reproducible.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
          -DCMAKE_BUILD_TYPE=Release -DTOVI_WARNINGS_AS_ERRORS=ON -DBUILD_TESTING=OFF -DTOVI_RELEASE_ARCHIVE=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the second configure failed:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target release_archive
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the second build failed:\n${out}${err}")
endif()
get_filename_component(name "${FIRST}" NAME)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${FIRST}" "${WORK_DIR}/${name}" RESULT_VARIABLE differ)
if(differ)
  execute_process(COMMAND sha256sum "${FIRST}" "${WORK_DIR}/${name}" OUTPUT_VARIABLE sums)
  message(FATAL_ERROR "built twice, the release archive differs:\n${sums}")
endif()
file(SHA256 "${FIRST}" sum)
message(STATUS "${name}: the same bytes in both builds (sha256 ${sum})")
file(REMOVE_RECURSE "${WORK_DIR}")
