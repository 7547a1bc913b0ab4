#include "command/platform.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

int uname(struct utsname* record)
{
    return ::uname(record);
}

int chdir(const char* folder)
{
    return ::chdir(folder);
}

void use_standard_path()
{
    // putenv keeps this very array in the environment: no copy is made, so
    // the storage must outlive every later command, and nothing of ours is
    // allocated. The value is _PATH_STDPATH of <paths.h> on macOS.
    static char standard_path[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    ::putenv(standard_path);
}

} // namespace platform
