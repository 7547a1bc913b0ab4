#include "main/uninstall_sequence.h"

// Takes no arguments or options: whatever is passed is ignored.
int main(int, char**, char**)
{
    return uninstall_sequence();
}
