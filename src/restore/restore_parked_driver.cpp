#include "restore/restore_parked_driver.h"

#include "command/run_shell.h"
#include "restore/repair_signature_links.h"

#include <cstdio>

namespace {

void repair_permissions(int kernel_major)
{
    std::puts("repair permissions");
    run_shell("sudo find /tovi_temp/AppleUSBEthernet.kext -type d -exec chmod 0755 {} \\;");
    run_shell("sudo find /tovi_temp/AppleUSBEthernet.kext -type f -exec chmod 0644 {} \\;");
    if (kernel_major > 11)
        run_shell("sudo chmod 755 /tovi_temp/AppleUSBEthernet.kext/Contents/MacOS/AppleUSBEthernet");
    else
        repair_signature_links();
}

} // namespace

bool restore_parked_driver(int kernel_major)
{
    if (run_shell("find /tovi_temp/ -name \"AppleUSBEthernet.kext\" -depth 1 -print | grep 'AppleUSBEthernet.kext'") !=
        0)
        return false;
    // A property list of mode 0755 is how a copy with wrong modes shows: the
    // whole tree is then reset, not just that file.
    if (run_shell("stat -f \"%p\" /tovi_temp/AppleUSBEthernet.kext/Contents/Info.plist | grep '100755'") == 0)
        repair_permissions(kernel_major);
    run_shell(
        "sudo mv -f /tovi_temp/AppleUSBEthernet.kext /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns");
    return true;
}

void reload_system_driver()
{
    run_shell(
        "sudo kextload /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/AppleUSBEthernet.kext");
}
