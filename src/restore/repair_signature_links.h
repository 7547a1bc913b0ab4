#pragma once

// Enters /tovi_temp/AppleUSBEthernet.kext/Contents/ and, for CodeDirectory,
// CodeRequirements, CodeResources and CodeSignature in that order, replaces an
// entry of that name standing directly in Contents with a relative link to
// _CodeSignature/<name>. When the folder cannot be entered nothing runs. The
// working folder is left there.
void repair_signature_links();
