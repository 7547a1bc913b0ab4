#pragma once

// The command texts as the README documents them: the tests' own copy, so a
// changed character in the product's copy fails a test. Receipt identifiers
// are build settings; the test is built with the same ones.

namespace texts {

// Kept for the end of the run.
inline constexpr const char* touch = R"(sudo touch /System/Library/Extensions)";

// Restoration of the parked system kext.
inline constexpr const char* parked_probe =
    R"(find /tovi_temp/ -name "AppleUSBEthernet.kext" -depth 1 -print | grep 'AppleUSBEthernet.kext')";
inline constexpr const char* mode_probe =
    R"(stat -f "%p" /tovi_temp/AppleUSBEthernet.kext/Contents/Info.plist | grep '100755')";
inline constexpr const char* folder_modes =
    R"(sudo find /tovi_temp/AppleUSBEthernet.kext -type d -exec chmod 0755 {} \;)";
inline constexpr const char* file_modes =
    R"(sudo find /tovi_temp/AppleUSBEthernet.kext -type f -exec chmod 0644 {} \;)";
inline constexpr const char* executable_mode =
    R"(sudo chmod 755 /tovi_temp/AppleUSBEthernet.kext/Contents/MacOS/AppleUSBEthernet)";
inline constexpr const char* move_back =
    R"(sudo mv -f /tovi_temp/AppleUSBEthernet.kext /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns)";
inline constexpr const char* load =
    R"(sudo kextload /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/AppleUSBEthernet.kext)";

// Code-signature links, three texts a name.
inline constexpr const char* contents = "/tovi_temp/AppleUSBEthernet.kext/Contents/";
struct link_texts {
    const char* probe;
    const char* remove;
    const char* link;
};
inline constexpr link_texts code_directory = {
    R"(find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name "CodeDirectory" -depth 1 -print | grep 'CodeDirectory')",
    R"(sudo rm -f CodeDirectory)", R"(sudo ln -s _CodeSignature/CodeDirectory CodeDirectory)"};
inline constexpr link_texts code_requirements = {
    R"(find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name "CodeRequirements" -depth 1 -print | grep 'CodeRequirements')",
    R"(sudo rm -f CodeRequirements)", R"(sudo ln -s _CodeSignature/CodeRequirements CodeRequirements)"};
inline constexpr link_texts code_resources = {
    R"(find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name "CodeResources" -depth 1 -print | grep 'CodeResources')",
    R"(sudo rm -f CodeResources)", R"(sudo ln -s _CodeSignature/CodeResources CodeResources)"};
inline constexpr link_texts code_signature = {
    R"(find /tovi_temp/AppleUSBEthernet.kext/Contents/ -name "CodeSignature" -depth 1 -print | grep 'CodeSignature')",
    R"(sudo rm -f CodeSignature)", R"(sudo ln -s _CodeSignature/CodeSignature CodeSignature)"};

// The vendor kext, three texts a folder.
struct kext_texts {
    const char* probe;
    const char* unload;
    const char* remove;
};
inline constexpr kext_texts in_system_extensions = {
    R"(find /System/Library/Extensions/ -name "TV55310.kext" -depth 1 -print | grep 'TV55310.kext')",
    R"(sudo kextunload /System/Library/Extensions/TV55310.kext)",
    R"(sudo rm -rf /System/Library/Extensions/TV55310.kext)"};
inline constexpr kext_texts in_plugins = {
    R"(find /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/ -name "TV55310.kext" -depth 1 -print | grep 'TV55310.kext')",
    R"(sudo kextunload /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/TV55310.kext)",
    R"(sudo rm -rf /System/Library/Extensions/IONetworkingFamily.kext/Contents/PlugIns/TV55310.kext)"};
inline constexpr kext_texts in_library_extensions = {
    R"(find /Library/Extensions/ -name "TV55310.kext" -depth 1 -print | grep 'TV55310.kext')",
    R"(sudo kextunload /Library/Extensions/TV55310.kext)", R"(sudo rm -rf /Library/Extensions/TV55310.kext)"};

// Receipts: a fixed beginning, the configured identifier, a fixed end.
struct receipt_texts {
    const char* probe;
    const char* forget;
};
inline constexpr receipt_texts driver_receipt = {"pkgutil --pkgs | grep '" TOVI_RECEIPT_ID_DRIVER "'",
                                                 "sudo pkgutil --forget " TOVI_RECEIPT_ID_DRIVER};
inline constexpr receipt_texts pkg_10_8_receipt = {"pkgutil --pkgs | grep '" TOVI_RECEIPT_ID_PKG_10_8 "'",
                                                   "sudo pkgutil --forget " TOVI_RECEIPT_ID_PKG_10_8};
inline constexpr receipt_texts pkg_10_9_receipt = {"pkgutil --pkgs | grep '" TOVI_RECEIPT_ID_PKG_10_9 "'",
                                                   "sudo pkgutil --forget " TOVI_RECEIPT_ID_PKG_10_9};

} // namespace texts
