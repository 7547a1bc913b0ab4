#include "restore/repair_signature_links.h"

#include "command/platform.h"
#include "command/probe_then_act.h"

void repair_signature_links()
{
    // The removal and link texts name their entries relative to the working
    // folder (sudo keeps it), so without this folder none of them may run.
    if (platform::chdir("/tovi_temp/AppleUSBEthernet.kext/Contents/") != 0)
        return;
    probe_then_act(
        "find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name \"CodeDirectory\" -depth 1 -print | grep 'CodeDirectory'",
        {"sudo rm -f CodeDirectory", "sudo ln -s _CodeSignature/CodeDirectory CodeDirectory"});
    probe_then_act(
        "find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name \"CodeRequirements\" -depth 1 -print | grep 'CodeRequirements'",
        {"sudo rm -f CodeRequirements", "sudo ln -s _CodeSignature/CodeRequirements CodeRequirements"});
    probe_then_act(
        "find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name \"CodeResources\" -depth 1 -print | grep 'CodeResources'",
        {"sudo rm -f CodeResources", "sudo ln -s _CodeSignature/CodeResources CodeResources"});
    probe_then_act(
        "find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name \"CodeSignature\" -depth 1 -print | grep 'CodeSignature'",
        {"sudo rm -f CodeSignature", "sudo ln -s _CodeSignature/CodeSignature CodeSignature"});
}
