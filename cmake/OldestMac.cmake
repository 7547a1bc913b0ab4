# The oldest OS X release the tool is for: the one statement of "which Macs"
# that every build knows (the Linux build too, which makes the recipes and
# the docs' figures), and the default of CMAKE_OSX_DEPLOYMENT_TARGET on a Mac
# and in the cross build.
#
# 10.8: the oldest target whose start-up needs no crt1 object of the SDK (the
# linker writes LC_MAIN). 10.6 and 10.7 need LC_UNIXTHREAD and the start-up
# code's program variables from an SDK's crt1.10.6.o, which the cross
# build's sysroot lacks; such a binary is built on a Mac with an SDK that
# has it (README, Which Macs).
include_guard(GLOBAL)
set(TOVI_OLDEST_MACOS 10.8)
string(REGEX REPLACE "^10\\.([0-9]+)$" "\\1" tovi_oldest_minor "${TOVI_OLDEST_MACOS}")
math(EXPR TOVI_OLDEST_KERNEL_MAJOR "${tovi_oldest_minor} + 4") # 10.x runs Darwin x+4
