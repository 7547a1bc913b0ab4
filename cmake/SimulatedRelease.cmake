# The release archive, cross-built beside this Linux build (in
# ${PROJECT_BINARY_DIR}/release), so that the simulated Mac runs the very
# Mach-O that ships, through its loader, in every scenario. Built at every
# build of this one: the nested build is a build of the same source tree
# with the cross toolchain, as the release preset makes it, with this
# build's identifiers and the loader's sample Mach-Os besides.
include(ExternalProject)
set(TOVI_RELEASE_BUILD_DIR ${PROJECT_BINARY_DIR}/release)
set(release_settings
  -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/darwin-x86_64.cmake
  -DCMAKE_BUILD_TYPE=Release
  -DTOVI_WARNINGS_AS_ERRORS=${TOVI_WARNINGS_AS_ERRORS}
  -DTOVI_RELEASE_ARCHIVE=ON
  -DTOVI_LOADER_SAMPLES=ON
  -DBUILD_TESTING=OFF
  -DTOVI_VENDOR_BUNDLE_ID=${TOVI_VENDOR_BUNDLE_ID})
foreach(name IN LISTS TOVI_RECEIPT_NAMES)
  list(APPEND release_settings -DTOVI_RECEIPT_ID_${name}=${TOVI_RECEIPT_ID_${name}})
endforeach()
if(DEFINED TOVI_DARWIN_SYSROOT)
  list(APPEND release_settings -DTOVI_DARWIN_SYSROOT=${TOVI_DARWIN_SYSROOT})
endif()
ExternalProject_Add(release_macho
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TOVI_RELEASE_BUILD_DIR}
  CMAKE_ARGS ${release_settings}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${TOVI_RELEASE_BUILD_DIR}/${TOVI_TOOL_NAME}
                   ${TOVI_RELEASE_BUILD_DIR}/TV55310-uninstall-${PROJECT_VERSION}-macos-x86_64.tar.gz)
set(TOVI_SIMULATED_ARCHIVE ${TOVI_RELEASE_BUILD_DIR}/TV55310-uninstall-${PROJECT_VERSION}-macos-x86_64.tar.gz)
set(TOVI_SIMULATED_TOOL ${TOVI_RELEASE_BUILD_DIR}/${TOVI_TOOL_NAME})
