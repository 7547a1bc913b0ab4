#include "restore/restore_parked_driver.h"

#include "command/run_shell.h"
#include "command/texts.h"
#include "restore/repair_signature_links.h"

#include <cstdio>

namespace {

void repair_permissions(int kernel_major)
{
    std::puts("repair permissions");
    run_shell(texts::folder_modes);
    run_shell(texts::file_modes);
    if (kernel_major > 11)
        run_shell(texts::executable_mode);
    else
        repair_signature_links();
}

} // namespace

bool restore_parked_driver(int kernel_major)
{
    if (run_shell(texts::parked_probe) != 0)
        return false;
    // A property list of mode 0755 is how a copy with wrong modes shows: the
    // whole tree is then reset, not just that file.
    if (run_shell(texts::mode_probe) == 0)
        repair_permissions(kernel_major);
    run_shell(texts::move_back);
    return true;
}

void reload_system_driver()
{
    run_shell(texts::reload);
}
