#pragma once

// The two platform calls that the phases make directly, besides the commands
// they hand to the shell. They live behind this seam so that the unit tests can
// link a recording stand-in in place of platform.cpp.
struct utsname;

namespace platform {

int uname(struct utsname* record);
int chdir(const char* folder);

} // namespace platform
