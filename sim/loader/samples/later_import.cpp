// Calls strnlen, which libSystem has only from OS X 10.7. Declared here, not
// taken from <string.h>, whose availability mark would make it a weak
// import (NULL on 10.6): a plain import, bound lazily, so that on 10.6 dyld
// fails at the call, after the first line.
#include <cstdio>

extern "C" unsigned long strnlen(const char*, unsigned long);

int main(int argc, char** argv)
{
    std::puts("before the call");
    std::fflush(stdout);
    std::printf("%lu\n", strnlen(argv[argc - 1], 3));
    return 0;
}
