#include "removal/remove_vendor_kext.h"

#include "command/probe_then_act.h"

void remove_vendor_kext()
{
    probe_then_act("find /System/Library/Extensions/ -name \"TV55310.kext\" -depth 1 -print | grep 'TV55310.kext'",
                   {"sudo kextunload /System/Library/Extensions/TV55310.kext",
                    "sudo rm -rf /System/Library/Extensions/TV55310.kext"});
    probe_then_act(
        "find /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/ -name \"TV55310.kext\" -depth 1 -print | grep 'TV55310.kext'",
        {"sudo kextunload /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/TV55310.kext",
         "sudo rm -rf /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/TV55310.kext"});
    probe_then_act(
        "find /Library/Extensions/ -name \"TV55310.kext\" -depth 1 -print | grep 'TV55310.kext'",
        {"sudo kextunload /Library/Extensions/TV55310.kext", "sudo rm -rf /Library/Extensions/TV55310.kext"});
}
