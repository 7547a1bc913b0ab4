#include "command/run_shell.h"

#include <cstdio>
#include <cstdlib>

command_status run_shell(const char* text)
{
    // system() does not flush stdio, and the child writes straight to the
    // inherited descriptor: without this, a run captured to a file or a pipe
    // shows the tool's own lines after the output of the commands that
    // followed them.
    std::fflush(stdout);
    return std::system(text);
}
