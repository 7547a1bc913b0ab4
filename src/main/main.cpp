#include "main/uninstall_sequence.h"

// Takes no arguments or options: whatever is passed is ignored.
int main(int /*argc*/, char** /*argv*/, char** /*envp*/)
{
    return uninstall_sequence();
}
