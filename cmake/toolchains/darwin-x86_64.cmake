# Cross-build of the Mach-O binary for Intel Macs on Linux, with Debian's
# clang and ld64.lld, against a Darwin sysroot made from a pinned npm package
# (cmake/darwin-sysroot). Nothing of that sysroot is in the source tree: it is
# made once, at the first configure, in TOVI_DARWIN_SYSROOT.
#
#   cmake --workflow --preset macos-cross

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/../MacTarget.cmake)

# Where the sysroot is kept: TOVI_DARWIN_SYSROOT (a setting, or from the
# environment); else the user's cache folder, when it can be written; else
# the build folder. The compiler checks read this file again in folders of
# their own, and are given the same place.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVI_DARWIN_SYSROOT)
if(NOT TOVI_DARWIN_SYSROOT AND DEFINED ENV{TOVI_DARWIN_SYSROOT})
  set(TOVI_DARWIN_SYSROOT "$ENV{TOVI_DARWIN_SYSROOT}" CACHE PATH "Darwin sysroot of the cross-build")
endif()
if(NOT TOVI_DARWIN_SYSROOT)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(cache_home "$ENV{XDG_CACHE_HOME}")
  else()
    set(cache_home "$ENV{HOME}/.cache")
  endif()
  execute_process(COMMAND mkdir -p "${cache_home}/tovi" RESULT_VARIABLE cache_made OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND test -w "${cache_home}/tovi" RESULT_VARIABLE cache_writable)
  if(cache_made EQUAL 0 AND cache_writable EQUAL 0)
    set(sysroot_home "${cache_home}/tovi")
  else()
    message(STATUS "${cache_home} cannot be written: the Darwin sysroot goes into the build folder")
    set(sysroot_home "${CMAKE_BINARY_DIR}")
  endif()
  set(TOVI_DARWIN_SYSROOT "${sysroot_home}/darwin-sysroot-zig-0.11.0" CACHE PATH
      "Darwin sysroot of the cross-build (made by cmake/darwin-sysroot/make-sysroot when missing)")
endif()
# The toolchain file is read again for every compiler check; the sysroot is
# made only the first time.
if(NOT EXISTS "${TOVI_DARWIN_SYSROOT}/.complete")
  execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../darwin-sysroot/make-sysroot" "${TOVI_DARWIN_SYSROOT}"
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "Could not make the Darwin sysroot in TOVI_DARWIN_SYSROOT=\"${TOVI_DARWIN_SYSROOT}\" "
                        "(make-sysroot says why, above; CMake's errors below about the compiler and the build "
                        "program follow from this one)")
  endif()
endif()
set(CMAKE_OSX_SYSROOT "${TOVI_DARWIN_SYSROOT}")

find_program(TOVI_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER "${TOVI_CLANGXX}")
# The version comes from CMAKE_OSX_DEPLOYMENT_TARGET, as in a build on a Mac.
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos)
# clang finds ld64.lld beside itself; only -fuse-ld=lld (not a path) tells it
# to speak to that linker in ld64's newer dialect (-platform_version).
get_filename_component(clang_dir "${TOVI_CLANGXX}" REALPATH)
get_filename_component(clang_dir "${clang_dir}" DIRECTORY)
find_program(TOVI_LD64_LLD NAMES ld64.lld HINTS "${clang_dir}" NO_DEFAULT_PATH)
if(NOT TOVI_LD64_LLD)
  message(FATAL_ERROR "No ld64.lld beside ${TOVI_CLANGXX}: the cross-build needs lld (Debian: apt-get install lld)")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# Zig's libc++ headers take their configuration from the command line instead
# of a __config_site header; these are the values of Apple's own libc++.
# -stdlib=libc++ here too, for CMake's own compiler checks.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -D_LIBCPP_ABI_VERSION=1 -D_LIBCPP_ABI_NAMESPACE=__1")
# The Darwin tools CMake would look for (install_name_tool, lipo) are not
# needed for one executable.
set(CMAKE_FIND_ROOT_PATH "${TOVI_DARWIN_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot has no libc++ to link, and the tool links none (-nostdlib++):
# CMake's compiler checks compile, they do not link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
