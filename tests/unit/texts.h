#pragma once

// The command texts as the README documents them: the tests' own copy,
// tests/oracle.texts (made into oracle_texts.inc by the build), so a changed
// character in the product's copy fails a test. Receipt identifiers are
// build settings; the test is built with the same ones.

namespace oracle {

// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define ORACLE_TEXT(name, text) inline constexpr const char* name = text;
#define ORACLE_RECEIPT(name)
#include "oracle_texts.inc"
#undef ORACLE_RECEIPT
#undef ORACLE_TEXT
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

} // namespace oracle

namespace texts {

// Kept for the end of the run.
inline constexpr const char* touch = oracle::touch;

// Restoration of the parked system kext.
inline constexpr const char* parked_probe = oracle::parked_probe;
inline constexpr const char* mode_probe = oracle::mode_probe;
inline constexpr const char* folder_modes = oracle::folder_modes;
inline constexpr const char* file_modes = oracle::file_modes;
inline constexpr const char* executable_mode = oracle::executable_mode;
inline constexpr const char* move_back = oracle::move_back;
inline constexpr const char* load = oracle::reload;

// Code-signature links, three texts a name.
inline constexpr const char* contents = "/tovi_temp/AppleUSBEthernet.kext/Contents/";
struct link_texts {
    const char* probe;
    const char* remove;
    const char* link;
};
inline constexpr link_texts code_directory = {oracle::code_directory_probe, oracle::code_directory_remove,
                                              oracle::code_directory_link};
inline constexpr link_texts code_requirements = {oracle::code_requirements_probe, oracle::code_requirements_remove,
                                                 oracle::code_requirements_link};
inline constexpr link_texts code_resources = {oracle::code_resources_probe, oracle::code_resources_remove,
                                              oracle::code_resources_link};
inline constexpr link_texts code_signature = {oracle::code_signature_probe, oracle::code_signature_remove,
                                              oracle::code_signature_link};

// The vendor kext, three texts a folder.
struct kext_texts {
    const char* probe;
    const char* unload;
    const char* remove;
};
inline constexpr kext_texts in_system_extensions = {oracle::extensions_probe, oracle::extensions_unload,
                                                    oracle::extensions_delete};
inline constexpr kext_texts in_plugins = {oracle::plugins_probe, oracle::plugins_unload, oracle::plugins_delete};
inline constexpr kext_texts in_library_extensions = {oracle::library_probe, oracle::library_unload,
                                                     oracle::library_delete};

// Receipts: a fixed beginning, the configured identifier, a fixed end; the
// build's receipts, in their order, as the copy lists them.
struct receipt_texts {
    const char* probe;
    const char* forget;
};
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
inline constexpr receipt_texts receipts[] = {
#define ORACLE_TEXT(name, text)
#define ORACLE_RECEIPT(name) {oracle::name##_receipt_probe, oracle::name##_receipt_forget},
#include "oracle_texts.inc"
#undef ORACLE_RECEIPT
#undef ORACLE_TEXT
};
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
inline constexpr const receipt_texts& first_receipt = receipts[0];
inline constexpr const receipt_texts& last_receipt = receipts[sizeof receipts / sizeof receipts[0] - 1];

} // namespace texts
