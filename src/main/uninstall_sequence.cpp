#include "main/uninstall_sequence.h"

#include "command/platform.h"
#include "command/run_shell.h"
#include "command/texts.h"
#include "main/kernel_release.h"
#include "removal/forget_receipts.h"
#include "removal/remove_vendor_kext.h"
#include "restore/restore_parked_driver.h"

#include <csignal>
#include <cstdio>

void touch_extensions_folder()
{
    run_shell(texts::touch);
}

int uninstall_sequence()
{
    // A parent that left SIGCHLD ignored would make every system() call
    // return -1 (ECHILD): each probe would read as absence and the run would
    // silently do nothing.
    std::signal(SIGCHLD, SIG_DFL);
    platform::use_standard_path();

    std::puts("TV55310C_310B_310A_298_310_Uninstall_v130");
    int kernel_major = 0;
    if (!read_kernel_major(kernel_major))
        return 0;

    const bool system_driver_restored = restore_parked_driver(kernel_major);
    remove_vendor_kext();
    forget_receipts();
    touch_extensions_folder();
    if (system_driver_restored)
        reload_system_driver();
    return 0;
}
