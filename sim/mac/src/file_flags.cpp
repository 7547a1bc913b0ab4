// The Mac's file flags uchg and schg (the Finder's "Locked"), which a user
// namespace cannot set as Linux's immutable flag. The verb flags keeps them
// by inode in /.sim/config/flags ("DEV:INODE<TAB>FLAGS"); preloaded into
// every process of the simulated Mac, this refuses as xnu's vnode_authorize
// does ("file is immutable", EPERM): a rename, removal, chown or chmod of a
// locked entry, and an entry added to or taken from a locked folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parent_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool is_listed(dev_t device, ino_t inode)
{
    FILE* list = std::fopen("/.sim/config/flags", "re");
    if (list == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, list) != nullptr) {
        char* rest = nullptr;
        const unsigned long long listed_device = std::strtoull(line, &rest, 10);
        if (*rest != ':')
            continue;
        const unsigned long long listed_inode = std::strtoull(rest + 1, &rest, 10);
        if (*rest != '\t')
            continue;
        found = listed_device == device && listed_inode == inode &&
                (std::strstr(rest, "uchg") != nullptr || std::strstr(rest, "schg") != nullptr);
    }
    std::fclose(list);
    return found;
}

// PATH (relative to FOLDER) is locked; with parent, the folder that holds it.
bool locked(int folder, const char* path, bool parent)
{
    char name[4096];
    if (parent)
        parent_folder(name, sizeof name, path);
    else
        std::snprintf(name, sizeof name, "%s", path);
    struct stat about {};
    if (fstatat(folder, name, &about, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return is_listed(about.st_dev, about.st_ino);
}

// The entry itself, or the folder it is added to or taken from.
bool refused(int folder, const char* path)
{
    if (!locked(folder, path, false) && !locked(folder, path, true))
        return false;
    errno = EPERM;
    return true;
}

bool refused_itself(int folder, const char* path)
{
    if (!locked(folder, path, false))
        return false;
    errno = EPERM;
    return true;
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int rename(const char* from, const char* to)
{
    if (refused(AT_FDCWD, from) || locked(AT_FDCWD, to, true) || refused_itself(AT_FDCWD, to))
        return errno = EPERM, -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}
int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    if (refused(from_folder, from) || locked(to_folder, to, true) || refused_itself(to_folder, to))
        return errno = EPERM, -1;
    return next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from, to_folder, to);
}
int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags)
{
    if (refused(from_folder, from) || locked(to_folder, to, true) || refused_itself(to_folder, to))
        return errno = EPERM, -1;
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_folder, from, to_folder, to,
                                                                                    flags);
}
int unlink(const char* path)
{
    return refused(AT_FDCWD, path) ? -1 : next<int (*)(const char*)>("unlink")(path);
}
int unlinkat(int folder, const char* path, int flags)
{
    return refused(folder, path) ? -1 : next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}
int rmdir(const char* path)
{
    return refused(AT_FDCWD, path) ? -1 : next<int (*)(const char*)>("rmdir")(path);
}
int chmod(const char* path, mode_t mode)
{
    return refused_itself(AT_FDCWD, path) ? -1 : next<int (*)(const char*, mode_t)>("chmod")(path, mode);
}
int fchmodat(int folder, const char* path, mode_t mode, int flags)
{
    return refused_itself(folder, path)
               ? -1
               : next<int (*)(int, const char*, mode_t, int)>("fchmodat")(folder, path, mode, flags);
}
int chown(const char* path, uid_t user, gid_t group)
{
    return refused_itself(AT_FDCWD, path) ? -1 : next<int (*)(const char*, uid_t, gid_t)>("chown")(path, user, group);
}
int lchown(const char* path, uid_t user, gid_t group)
{
    return refused_itself(AT_FDCWD, path) ? -1 : next<int (*)(const char*, uid_t, gid_t)>("lchown")(path, user, group);
}
int fchownat(int folder, const char* path, uid_t user, gid_t group, int flags)
{
    return refused_itself(folder, path)
               ? -1
               : next<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat")(folder, path, user, group, flags);
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
