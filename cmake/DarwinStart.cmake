# tovi_start_below_10_8(TARGET): make a Mach-O executable start on OS X 10.6
# and 10.7 when the deployment target is below 10.8. Their kernels start only
# an executable with a thread command. The target gets its own start routine
# in place of the SDK's crt1.10.6.o (which the cross build's sysroot lacks),
# and the linker's LC_MAIN is rewritten into LC_UNIXTHREAD at that entry, in
# the room that -headerpad leaves after the load commands. From a 10.8
# target on, the linker's LC_MAIN is what the Macs start.
function(tovi_start_below_10_8 target)
  if(NOT CMAKE_OSX_DEPLOYMENT_TARGET VERSION_LESS 10.8)
    return()
  endif()
  if(NOT Python3_FOUND)
    message(FATAL_ERROR "Python 3 is needed to build for CMAKE_OSX_DEPLOYMENT_TARGET=${CMAKE_OSX_DEPLOYMENT_TARGET} "
                        "(cmake/macho-unixthread; Debian: apt-get install python3)")
  endif()
  tovi_own_start(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/macho-unixthread $<TARGET_FILE:${target}>
            ${CMAKE_OSX_DEPLOYMENT_TARGET}
    VERBATIM)
endfunction()

# tovi_own_start(TARGET): the start routine as the entry, with room after
# the load commands for a thread command; the linker still writes LC_MAIN.
function(tovi_own_start target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/main/start_darwin.cpp)
  target_link_options(${target} PRIVATE -nostartfiles LINKER:-e,start LINKER:-headerpad,0x400)
endfunction()
