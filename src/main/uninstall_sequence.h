#pragma once

// Runs the touch of /System/Library/Extensions (texts::touch), whose new
// modification time tells kextd to rebuild its caches. Its status is ignored.
void touch_extensions_folder();

// The whole uninstall, once, every command with the system's standard PATH:
// banner, kernel release, restoration of the parked system kext, removal of
// the vendor kext, its receipts, the touch of the extensions folder, and the
// load of the restored kext. Gives the exit status, which is 0 on every path.
int uninstall_sequence();
