// The simulated Mac's kernel identification. Preloaded into every process of
// the simulated root (through its /etc/ld.so.preload), so that uname() says
// Darwin with the scenario's release, or fails when the scenario says so.
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc names it __name
extern "C" int uname(struct utsname* record)
{
    if (access("/.sim/config/uname-fails", F_OK) == 0) {
        errno = EFAULT;
        return -1;
    }
    if (syscall(SYS_uname, record) != 0)
        return -1;
    std::strncpy(record->sysname, "Darwin", sizeof record->sysname);
    std::strncpy(record->machine, "x86_64", sizeof record->machine);
    if (FILE* release = std::fopen("/.sim/kernel/release", "r")) {
        std::memset(record->release, 0, sizeof record->release);
        if (std::fgets(record->release, sizeof record->release, release) != nullptr)
            record->release[std::strcspn(record->release, "\n")] = '\0';
        std::fclose(release);
    }
    return 0;
}
