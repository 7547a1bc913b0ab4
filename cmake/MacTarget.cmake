# The Macs this tool is for: Intel Macs on OS X 10.6 to 10.15. Read before
# project() (by the top-level CMakeLists.txt on a Mac, and by the Darwin
# cross toolchain), since CMake turns these into compiler flags while it
# probes the compiler.
#
# 10.8 is the oldest target whose start-up needs no crt1 object from the SDK
# (the linker writes LC_MAIN) and the older of the vendor's two packages.
# Left to the compiler, the target would be the SDK's own version, and a
# binary for macOS 12 or later uses chained fixups, which the dyld of 10.13
# and earlier cannot read.

if(NOT DEFINED CMAKE_OSX_ARCHITECTURES)
  # The tool is built for Intel Macs; a universal or arm64 build is a choice
  # to make explicitly.
  set(CMAKE_OSX_ARCHITECTURES x86_64 CACHE STRING "Architectures of the build")
endif()
if(NOT DEFINED CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CMAKE_OSX_DEPLOYMENT_TARGET 10.8 CACHE STRING "Oldest macOS the binary starts on")
endif()

if(NOT CMAKE_OSX_DEPLOYMENT_TARGET MATCHES "^(10|11|12|13|14|15)\\.[0-9]+(\\.[0-9]+)?$")
  set(refused "${CMAKE_OSX_DEPLOYMENT_TARGET}")
  # Not kept: the next configure without it builds for 10.8 again.
  set_property(CACHE CMAKE_OSX_DEPLOYMENT_TARGET PROPERTY VALUE 10.8)
  message(FATAL_ERROR "Bad build setting CMAKE_OSX_DEPLOYMENT_TARGET=\"${refused}\": "
                      "give a macOS version such as 10.8 (the default, which the setting is back to).")
endif()
if(CMAKE_OSX_DEPLOYMENT_TARGET VERSION_GREATER 10.15)
  message(WARNING "CMAKE_OSX_DEPLOYMENT_TARGET=${CMAKE_OSX_DEPLOYMENT_TARGET}: the binary will not start "
                  "on OS X 10.6 to 10.15, the Macs that carry this driver.")
endif()
