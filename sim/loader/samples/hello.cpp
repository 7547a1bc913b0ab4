// A harmless Mach-O for the loader's table: what it prints shows that its
// arguments, its uname() record (Darwin's layout) and its stdout reached it.
#include <sys/utsname.h>

#include <cstdio>

int main(int argc, char** argv)
{
    struct utsname record;
    if (uname(&record) != 0)
        return 3;
    std::printf("hello from %s on %s %s, %d argument(s)\n", argc > 1 ? argv[1] : "nobody", record.sysname,
                record.release, argc - 1);
    std::fputs("done\n", stdout);
    return 7;
}
