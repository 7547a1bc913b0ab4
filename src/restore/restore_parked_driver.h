#pragma once

// When /tovi_temp/ holds AppleUSBEthernet.kext, repairs its modes if its
// Contents/Info.plist is a regular file of mode 0755 (then prints
// "repair permissions"; folders 0755, files 0644, and on kernel major above 11
// the executable 755 again, on 11 or lower the code-signature links instead),
// and moves it back into IONetworkingFamily.kext's PlugIns folder. Gives true
// once that move has been issued, whether or not it succeeded; false when
// there is no parked copy, in which case nothing else runs.
bool restore_parked_driver(int kernel_major);

// Loads the restored AppleUSBEthernet.kext from the PlugIns folder. Its status
// is ignored.
void reload_system_driver();
