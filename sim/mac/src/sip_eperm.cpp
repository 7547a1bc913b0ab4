// System Integrity Protection's refusal, as a Mac words it. The simulated
// Mac protects with read-only bind mounts, whose writes fail with EROFS
// ("Read-only file system"); SIP refuses root with EPERM ("Operation not
// permitted"). Preloaded (the root's /etc/ld.so.preload) only where the
// scenario's protection is sip, each call here is the C library's own, with
// EROFS said as EPERM. A rename onto a protected folder from another mount
// fails with EXDEV before any check of the target, where a Mac (one volume)
// renames and is refused: that is EPERM too, so that mv does not copy.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include "parent_folder.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int as_sip(int result)
{
    if (result < 0 && errno == EROFS)
        errno = EPERM;
    return result;
}

// The folder that would hold PATH, on a read-only mount.
bool lands_on_read_only(int folder, const char* path)
{
    char parent[4096];
    parent_folder(parent, sizeof parent, path);
    const int opened = openat(folder, parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return false;
    struct statvfs volume {};
    const bool read_only = fstatvfs(opened, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    close(opened);
    return read_only;
}

int rename_as_sip(int result, int folder, const char* target)
{
    if (result < 0 && errno == EXDEV && lands_on_read_only(folder, target))
        errno = EPERM;
    return as_sip(result);
}

mode_t mode_argument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,cppcoreguidelines-pro-type-vararg)
extern "C" {

int rename(const char* from, const char* to)
{
    return rename_as_sip(next<int (*)(const char*, const char*)>("rename")(from, to), AT_FDCWD, to);
}
int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    return rename_as_sip(
        next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to), to_folder, to);
}
int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags)
{
    return rename_as_sip(next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_folder, from,
                                                                                                  to_folder, to, flags),
                         to_folder, to);
}
int unlink(const char* path)
{
    return as_sip(next<int (*)(const char*)>("unlink")(path));
}
int unlinkat(int folder, const char* path, int flags)
{
    return as_sip(next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags));
}
int rmdir(const char* path)
{
    return as_sip(next<int (*)(const char*)>("rmdir")(path));
}
int mkdir(const char* path, mode_t mode)
{
    return as_sip(next<int (*)(const char*, mode_t)>("mkdir")(path, mode));
}
int mkdirat(int folder, const char* path, mode_t mode)
{
    return as_sip(next<int (*)(int, const char*, mode_t)>("mkdirat")(folder, path, mode));
}
int chmod(const char* path, mode_t mode)
{
    return as_sip(next<int (*)(const char*, mode_t)>("chmod")(path, mode));
}
int fchmod(int file, mode_t mode)
{
    return as_sip(next<int (*)(int, mode_t)>("fchmod")(file, mode));
}
int fchmodat(int folder, const char* path, mode_t mode, int flags)
{
    return as_sip(next<int (*)(int, const char*, mode_t, int)>("fchmodat")(folder, path, mode, flags));
}
int chown(const char* path, uid_t user, gid_t group)
{
    return as_sip(next<int (*)(const char*, uid_t, gid_t)>("chown")(path, user, group));
}
int lchown(const char* path, uid_t user, gid_t group)
{
    return as_sip(next<int (*)(const char*, uid_t, gid_t)>("lchown")(path, user, group));
}
int fchown(int file, uid_t user, gid_t group)
{
    return as_sip(next<int (*)(int, uid_t, gid_t)>("fchown")(file, user, group));
}
int fchownat(int folder, const char* path, uid_t user, gid_t group, int flags)
{
    return as_sip(next<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat")(folder, path, user, group, flags));
}
int link(const char* from, const char* to)
{
    return as_sip(next<int (*)(const char*, const char*)>("link")(from, to));
}
int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    return as_sip(
        next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_folder, from, to_folder, to, flags));
}
int symlink(const char* target, const char* path)
{
    return as_sip(next<int (*)(const char*, const char*)>("symlink")(target, path));
}
int symlinkat(const char* target, int folder, const char* path)
{
    return as_sip(next<int (*)(const char*, int, const char*)>("symlinkat")(target, folder, path));
}
int utimensat(int folder, const char* path, const struct timespec times[2], int flags)
{
    return as_sip(
        next<int (*)(int, const char*, const struct timespec*, int)>("utimensat")(folder, path, times, flags));
}
int futimens(int file, const struct timespec times[2])
{
    return as_sip(next<int (*)(int, const struct timespec*)>("futimens")(file, times));
}
int utimes(const char* path, const struct timeval times[2])
{
    return as_sip(next<int (*)(const char*, const struct timeval*)>("utimes")(path, times));
}
int truncate(const char* path, off_t length)
{
    return as_sip(next<int (*)(const char*, off_t)>("truncate")(path, length));
}
int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return as_sip(next<int (*)(const char*, int, ...)>("open")(path, flags, mode));
}
int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return as_sip(next<int (*)(const char*, int, ...)>("open64")(path, flags, mode));
}
int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return as_sip(next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode));
}
int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return as_sip(next<int (*)(int, const char*, int, ...)>("openat64")(folder, path, flags, mode));
}
int creat(const char* path, mode_t mode)
{
    return as_sip(next<int (*)(const char*, mode_t)>("creat")(path, mode));
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name,cppcoreguidelines-pro-type-vararg)
