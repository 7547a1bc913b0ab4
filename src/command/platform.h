#pragma once

// The platform calls that the phases make directly, besides the commands they
// hand to the shell. They live behind this seam so that the unit tests can
// link a recording stand-in in place of platform.cpp.
struct utsname;

namespace platform {

int uname(struct utsname* record);
int chdir(const char* folder);

// Sets PATH to "/usr/bin:/bin:/usr/sbin:/sbin", the system's standard search
// path, where every command the texts name lives on the Macs the tool is for.
// The caller's PATH may put a folder its own user can write first
// (/usr/local/bin on a Mac with Homebrew), and sudo keeps it: a program
// planted there would run as root. Every other variable is left as it is.
void use_standard_path();

} // namespace platform
