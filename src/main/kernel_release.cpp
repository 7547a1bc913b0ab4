#include "main/kernel_release.h"

#include "command/platform.h"

#include <sys/utsname.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int kernel_major_of(const char* release)
{
    while (*release == '.')
        ++release;
    // strtol stops at the first non-digit, and "." is never part of what it
    // reads, so parsing from the token's start is parsing the token alone;
    // unlike atoi it has a defined result when the number does not fit.
    const long major = std::strtol(release, nullptr, 10);
    if (major > INT_MAX)
        return INT_MAX;
    if (major < INT_MIN)
        return INT_MIN;
    return static_cast<int>(major);
}

bool read_kernel_major(int& kernel_major)
{
    struct utsname record {};
    if (platform::uname(&record) != 0) {
        std::fputs("Failed to get kernel version!!", stdout);
        return false;
    }
    std::printf("Darwin Kernel Version %s\n", record.release);
    kernel_major = kernel_major_of(record.release);
    return true;
}
