// Prints the apple strings that the kernel and dyld hand to main, so the
// loader's table can see each release's keys, and the lengths that place
// the stack.
#include <cstdio>

int main(int, char**, char**, char** apple)
{
    for (int k = 0; apple[k] != nullptr; ++k)
        std::printf("apple[%d]=%s\n", k, apple[k]);
    return 0;
}
