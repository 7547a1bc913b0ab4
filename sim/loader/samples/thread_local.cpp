// A thread-local variable, which the dyld of 10.6 cannot set up: the
// LC_UNIXTHREAD rewrite must refuse the file.
#include <cstdio>

thread_local int counter = 1;

int main()
{
    std::printf("%d\n", ++counter);
    return 0;
}
