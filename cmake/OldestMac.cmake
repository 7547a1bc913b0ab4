# The oldest OS X release the tool is for: the one statement of "which Macs"
# that every build knows (the Linux build too, which makes the recipes and
# the docs' figures), and the default of CMAKE_OSX_DEPLOYMENT_TARGET on a Mac
# and in the cross build.
#
# 10.6: the oldest release that carried the driver. Its kernel (and 10.7's)
# starts only an executable with a thread command; the build gives one to
# every target below 10.8 (its own start routine, and LC_MAIN rewritten into
# LC_UNIXTHREAD by cmake/macho-unixthread), so that one binary starts on
# 10.6 to 10.15.
include_guard(GLOBAL)
# tovi_kernel_major(OUT 10.X): the Darwin major that OS X 10.X runs (x + 4).
function(tovi_kernel_major out release)
  string(REGEX REPLACE "^10\\.([0-9]+)$" "\\1" minor "${release}")
  math(EXPR major "${minor} + 4")
  set(${out} ${major} PARENT_SCOPE)
endfunction()
set(TOVI_OLDEST_MACOS 10.6)
tovi_kernel_major(TOVI_OLDEST_KERNEL_MAJOR ${TOVI_OLDEST_MACOS})

# The Ansible play's oldest Mac: its modules need Python 2.7 (ansible-core
# 2.14 manages Python 2.7 and 3.5 and later on the Mac), which OS X ships from
# 10.7 on; 10.6 ships Python 2.5 and 2.6 only (afp548.com, "Python Versioning
# in OS X", 2013).
set(TOVI_ANSIBLE_OLDEST_MACOS 10.7)
tovi_kernel_major(TOVI_ANSIBLE_OLDEST_KERNEL_MAJOR ${TOVI_ANSIBLE_OLDEST_MACOS})
