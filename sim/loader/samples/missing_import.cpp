// Takes the address of a function that no libSystem exports: a non-lazy
// bind, which dyld fails at load, before main.
#include <cstdio>

extern "C" int tovi_not_in_libsystem();

int main()
{
    int (*volatile call)() = &tovi_not_in_libsystem;
    std::puts("never printed");
    return call();
}
