# The release archive and the packages are the same bytes when built again
# from the same source in another folder:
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
# The archive, and the packages beside it (which it holds too).
get_filename_component(first_dir "${FIRST}" DIRECTORY)
file(GLOB packages RELATIVE "${first_dir}" "${first_dir}/*.pkg")
get_filename_component(name "${FIRST}" NAME)
foreach(made IN ITEMS ${name} ${packages})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first_dir}/${made}" "${WORK_DIR}/${made}" RESULT_VARIABLE differ)
  if(differ)
    execute_process(COMMAND sha256sum "${first_dir}/${made}" "${WORK_DIR}/${made}" OUTPUT_VARIABLE sums)
    message(FATAL_ERROR "built twice, ${made} differs:\n${sums}")
  endif()
  file(SHA256 "${first_dir}/${made}" sum)
  message(STATUS "${made}: the same bytes in both builds (sha256 ${sum})")
endforeach()
if(NOT packages)
  message(FATAL_ERROR "no package beside ${FIRST}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
