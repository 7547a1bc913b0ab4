#pragma once

// In /System/Library/Extensions/, then IONetworkingFamily.kext's PlugIns
// folder, then /Library/Extensions/: where TV55310.kext stands directly in the
// folder, unloads it and then deletes it (the delete runs even when the unload
// fails, as it does for a copy that was not loaded).
void remove_vendor_kext();
