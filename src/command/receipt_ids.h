#pragma once

// The vendor's installer receipt identifiers are build settings, one
// TOVI_RECEIPT_ID_NAME each, handed in by the build as string literals, and
// listed in the generated command/receipt_list.inc as
// TOVI_RECEIPT(NAME, name, "ENDING"). Each is spliced unquoted into a root
// shell command, so it is checked here as well as at configure time: no way
// of building can put anything but an identifier into those texts.

namespace receipt_rules {

constexpr bool is_identifier_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

constexpr unsigned length(const char* text)
{
    unsigned n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Lower-case letters, digits, dots and hyphens only; a letter or digit first,
// so that neither grep nor pkgutil can take it for an option; and something
// before the fixed `ending`.
constexpr bool is_receipt_id(const char* id, const char* ending)
{
    const unsigned id_length = length(id);
    const unsigned ending_length = length(ending);
    if (id_length <= ending_length || id[0] == '.' || id[0] == '-')
        return false;
    for (unsigned i = 0; i < id_length; ++i)
        if (!is_identifier_char(id[i]))
            return false;
    for (unsigned i = 0; i < ending_length; ++i)
        if (id[id_length - ending_length + i] != ending[i])
            return false;
    return true;
}

} // namespace receipt_rules

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define TOVI_RECEIPT(NAME, name, ending)                                                                               \
    static_assert(receipt_rules::is_receipt_id(TOVI_RECEIPT_ID_##NAME, ending),                                        \
                  "TOVI_RECEIPT_ID_" #NAME " must be made of a-z, 0-9, '.' and '-' and end in \"" ending "\"");
#include "command/receipt_list.inc"
#undef TOVI_RECEIPT
// NOLINTEND(cppcoreguidelines-macro-usage)
