// The simulated Mac's exec of a Mach-O. Preloaded into every process of the
// simulated root (through its /etc/ld.so.preload): an exec of a file that
// starts with a Mach-O magic, and that the caller may execute, starts the
// Mac's loader (/.sim-lib/macho-loader) with the file, as a Mac's kernel and
// dyld would start it. Every other exec is the C library's own, so no program
// of the host is ever started through the loader.
//
// glibc's exec functions call its execve internally, past any preload, so
// each of those that the simulated Mac's programs use is wrapped here: bash
// calls execve, env, perl, find and sudo call execvp.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* loader = "/.sim-lib/macho-loader";

bool is_macho(const char* path)
{
    // The loader first: a Mac without one (a build that runs its own ELF)
    // pays one call an exec.
    if (access(loader, X_OK) != 0 || access(path, X_OK) != 0)
        return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char magic[4] = {};
    const bool read_all = read(fd, magic, sizeof magic) == sizeof magic;
    close(fd);
    if (!read_all)
        return false;
    const uint32_t little =
        uint32_t{magic[0]} | uint32_t{magic[1]} << 8 | uint32_t{magic[2]} << 16 | uint32_t{magic[3]} << 24;
    const uint32_t big =
        uint32_t{magic[3]} | uint32_t{magic[2]} << 8 | uint32_t{magic[1]} << 16 | uint32_t{magic[0]} << 24;
    return little == 0xfeedfacf || little == 0xfeedface || big == 0xcafebabe;
}

using execve_t = int (*)(const char*, char* const[], char* const[]);

// Looked up at each exec, not kept in a function-local static: its guard
// would make this library need libstdc++, whose start-up allocation would
// then be counted in every process of the Mac, the tool's among them.
int real_execve(const char* path, char* const argv[], char* const envp[])
{
    const auto next = reinterpret_cast<execve_t>(dlsym(RTLD_NEXT, "execve"));
    return next(path, argv, envp);
}

// macho-loader PATH ARGV0 ARG...
int exec_loader(const char* path, char* const argv[], char* const envp[])
{
    int argc = 0;
    while (argv[argc] != nullptr)
        ++argc;
    static char* args[4096];
    if (argc + 3 > 4096) {
        errno = E2BIG;
        return -1;
    }
    args[0] = const_cast<char*>("macho-loader");
    args[1] = const_cast<char*>(path);
    for (int k = 0; k < argc; ++k)
        args[2 + k] = argv[k];
    if (argc == 0)
        args[2 + argc++] = const_cast<char*>(path);
    args[2 + argc] = nullptr;
    return real_execve(loader, args, envp);
}

// execvp's search, as far as deciding whether the file found is a Mach-O.
int exec_searching(const char* file, char* const argv[], char* const envp[])
{
    if (std::strchr(file, '/') != nullptr)
        return execve(file, argv, envp);
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        path = "/bin:/usr/bin";
    char candidate[4096];
    for (const char* dir = path;; ++dir) {
        const char* end = std::strchr(dir, ':');
        const size_t length = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
        if (length + 1 + std::strlen(file) + 1 <= sizeof candidate) {
            std::memcpy(candidate, dir, length);
            candidate[length] = '/';
            std::memcpy(candidate + length + 1, file, std::strlen(file) + 1);
            if (access(candidate, X_OK) == 0)
                return is_macho(candidate) ? exec_loader(candidate, argv, envp) : -2;
        }
        if (end == nullptr)
            return -2;
        dir = end;
    }
}

} // namespace

extern "C" int execve(const char* path, char* const argv[], char* const envp[])
{
    if (is_macho(path))
        return exec_loader(path, argv, envp);
    return real_execve(path, argv, envp);
}

extern "C" int execv(const char* path, char* const argv[])
{
    return execve(path, argv, environ);
}

using execvpe_t = int (*)(const char*, char* const[], char* const[]);

extern "C" int execvpe(const char* file, char* const argv[], char* const envp[])
{
    const int searched = exec_searching(file, argv, envp);
    if (searched != -2)
        return searched;
    const auto next = reinterpret_cast<execvpe_t>(dlsym(RTLD_NEXT, "execvpe"));
    return next(file, argv, envp);
}

extern "C" int execvp(const char* file, char* const argv[])
{
    return execvpe(file, argv, environ);
}
