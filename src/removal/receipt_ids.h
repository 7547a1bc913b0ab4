#pragma once

// The vendor's three installer receipt identifiers are build settings
// (TOVI_RECEIPT_ID_DRIVER, TOVI_RECEIPT_ID_PKG_10_8, TOVI_RECEIPT_ID_PKG_10_9),
// handed in by the build as string literals. Each is spliced unquoted into a
// root shell command, so it is checked here as well as at configure time: no
// way of building can put anything but an identifier into those texts.

#if !defined(TOVI_RECEIPT_ID_DRIVER) || !defined(TOVI_RECEIPT_ID_PKG_10_8) || !defined(TOVI_RECEIPT_ID_PKG_10_9)
#error "TOVI_RECEIPT_ID_DRIVER, TOVI_RECEIPT_ID_PKG_10_8 and TOVI_RECEIPT_ID_PKG_10_9 must be defined by the build"
#endif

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

static_assert(receipt_rules::is_receipt_id(TOVI_RECEIPT_ID_DRIVER, ".tv55310"),
              "TOVI_RECEIPT_ID_DRIVER must be made of a-z, 0-9, '.' and '-' and end in \".tv55310\"");
static_assert(receipt_rules::is_receipt_id(TOVI_RECEIPT_ID_PKG_10_8, ".pkg.tv55310-10.8"),
              "TOVI_RECEIPT_ID_PKG_10_8 must be made of a-z, 0-9, '.' and '-' and end in \".pkg.tv55310-10.8\"");
static_assert(receipt_rules::is_receipt_id(TOVI_RECEIPT_ID_PKG_10_9, ".pkg.tv55310-10.9"),
              "TOVI_RECEIPT_ID_PKG_10_9 must be made of a-z, 0-9, '.' and '-' and end in \".pkg.tv55310-10.9\"");
