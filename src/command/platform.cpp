#include "command/platform.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

int uname(struct utsname* record)
{
    return ::uname(record);
}

int chdir(const char* folder)
{
    return ::chdir(folder);
}

} // namespace platform
