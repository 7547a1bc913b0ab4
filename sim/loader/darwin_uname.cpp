// The simulated Mac's kernel identification. Preloaded into every process of
// the simulated root (through its /etc/ld.so.preload), so that uname() says
// Darwin with the scenario's release, or fails when the scenario says so.
// It reads with open/read rather than stdio so that it allocates nothing in
// the processes it is loaded into (the benchmark counts the tool's heap).
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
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
    const int release = open("/.sim/kernel/release", O_RDONLY | O_CLOEXEC);
    if (release >= 0) {
        std::memset(record->release, 0, sizeof record->release);
        const ssize_t length = read(release, record->release, sizeof record->release - 1);
        if (length > 0)
            record->release[std::strcspn(record->release, "\n")] = '\0';
        close(release);
    }
    return 0;
}
