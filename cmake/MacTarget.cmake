# The Macs this tool is for: Intel Macs on OS X 10.6 to 10.15. Read before
# project() (by the top-level CMakeLists.txt on a Mac, and by the Darwin
# cross toolchain), since CMake turns these into compiler flags while it
# probes the compiler.
#
# The default target is the project's oldest release (OldestMac.cmake). Left
# to the compiler, the target would be the SDK's own version, and a
# binary for macOS 12 or later uses chained fixups, which the dyld of 10.13
# and earlier cannot read.

include(${CMAKE_CURRENT_LIST_DIR}/OldestMac.cmake)
if(NOT DEFINED CMAKE_OSX_ARCHITECTURES)
  # The tool is built for Intel Macs; a universal or arm64 build is a choice
  # to make explicitly.
  set(CMAKE_OSX_ARCHITECTURES x86_64 CACHE STRING "Architectures of the build")
endif()
if(NOT DEFINED CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CMAKE_OSX_DEPLOYMENT_TARGET ${TOVI_OLDEST_MACOS} CACHE STRING "Oldest macOS the binary starts on")
endif()

if(NOT CMAKE_OSX_DEPLOYMENT_TARGET MATCHES "^(10|11|12|13|14|15)\\.[0-9]+(\\.[0-9]+)?$")
  set(refused "${CMAKE_OSX_DEPLOYMENT_TARGET}")
  # Not kept: the next configure without it builds for the oldest release again.
  set_property(CACHE CMAKE_OSX_DEPLOYMENT_TARGET PROPERTY VALUE ${TOVI_OLDEST_MACOS})
  message(FATAL_ERROR "Bad build setting CMAKE_OSX_DEPLOYMENT_TARGET=\"${refused}\": "
                      "give a macOS version such as ${TOVI_OLDEST_MACOS} (the default, which the setting is back to).")
endif()
if(CMAKE_OSX_DEPLOYMENT_TARGET VERSION_GREATER 10.15)
  message(WARNING "CMAKE_OSX_DEPLOYMENT_TARGET=${CMAKE_OSX_DEPLOYMENT_TARGET}: the binary will not start "
                  "on OS X ${TOVI_OLDEST_MACOS} to 10.15, the Macs that carry this driver.")
endif()
