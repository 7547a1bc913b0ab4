// Prints the apple strings that the kernel and dyld hand to main, so the
// loader's table can see apple[0] as each release words it.
#include <cstdio>

int main(int, char**, char**, char** apple)
{
    std::printf("apple[0]=%s\n", apple[0] != nullptr ? apple[0] : "(none)");
    return 0;
}
