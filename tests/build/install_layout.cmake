# `cmake --install` into a scratch prefix puts the binary in bin/ and its man
# page in share/man/man8/.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
foreach(installed bin/${TOOL} share/man/man8/${TOOL}.8)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install did not put ${installed} in the prefix:\n${out}")
  endif()
endforeach()
file(GLOB_RECURSE everything RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT everything)
if(NOT everything STREQUAL "bin/${TOOL};share/man/man8/${TOOL}.8")
  message(FATAL_ERROR "cmake --install put more or other files than expected: ${everything}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
