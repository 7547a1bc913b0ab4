// The simulated Mac's sudo: as on a Mac where the administrator's
// credentials are cached, or, when the scenario says so, as when it cannot
// ask for a password (no terminal): then it refuses and the command does not
// run. It is installed setuid root on a file system that exists only inside
// the simulated Mac's namespace; it really switches to root, keeps the
// working folder and the standard streams, and marks the command's
// environment as sudo does (SUDO_USER, SUDO_UID, ...).
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool exists(const char* path)
{
    return access(path, F_OK) == 0;
}

void set_number(const char* name, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    setenv(name, text, 1);
}

void mark_environment(int argc, char** argv, uid_t caller_uid, gid_t caller_gid)
{
    char command[4096] = "";
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            std::strncat(command, " ", sizeof command - std::strlen(command) - 1);
        std::strncat(command, argv[i], sizeof command - std::strlen(command) - 1);
    }
    setenv("SUDO_USER", "admin", 1);
    set_number("SUDO_UID", caller_uid);
    set_number("SUDO_GID", caller_gid);
    setenv("SUDO_COMMAND", command, 1);
    setenv("USER", "root", 1);
    setenv("LOGNAME", "root", 1);
    setenv("HOME", "/var/root", 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (exists("/.sim/config/sudo-refuses")) {
        std::fputs("sudo: a terminal is required to read the password; either use the -S option to read from "
                   "standard input or configure an askpass helper\n",
                   stderr);
        std::fputs("sudo: a password is required\n", stderr);
        return 1;
    }
    if (argc < 2) {
        std::fputs("usage: sudo -h | -K | -k | -V\n", stderr);
        return 1;
    }
    const uid_t caller_uid = getuid();
    const gid_t caller_gid = getgid();
    const gid_t wheel = 0;
    // With one user in the namespace the caller is its root already, and may
    // not change its groups.
    if (caller_uid != 0 && (setgroups(1, &wheel) != 0 || setgid(0) != 0 || setuid(0) != 0)) {
        std::fprintf(stderr, "sudo: cannot become root: %s\n", std::strerror(errno));
        return 1;
    }
    mark_environment(argc, argv, caller_uid, caller_gid);
    execvp(argv[1], argv + 1);
    if (errno == ENOENT)
        std::fprintf(stderr, "sudo: %s: command not found\n", argv[1]);
    else
        std::fprintf(stderr, "sudo: unable to execute %s: %s\n", argv[1], std::strerror(errno));
    return 1;
}
