/*
 * Gates a list of shell commands on the status of one probe.
 */
#include "command/probe_then_act.h"

#include "command/run_shell.h"

void probe_then_act(const char* probe, std::initializer_list<const char*> actions)
{
    if (run_shell(probe) != 0)
        return;
    for (const char* action : actions)
        run_shell(action);
}
