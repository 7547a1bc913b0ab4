# Reads the binary's dynamic section (it never runs the binary): the only
# shared library needed must be the C library, and there must be an
# interpreter, that is, the binary is dynamically linked.
execute_process(COMMAND readelf --dynamic --program-headers --wide "${BINARY}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BINARY}: ${err}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${out}")
if(NOT needed STREQUAL "Shared library: [libc.so.6]")
  message(FATAL_ERROR "the binary needs more than libc: ${needed}")
endif()
if(NOT out MATCHES "Requesting program interpreter")
  message(FATAL_ERROR "the binary is not dynamically linked")
endif()
