/*
 * Holds the product's texts and the tests' copy as two tables made at compile time, and looks
 * entries up by name. copy_of_changed_text() turns a product text that differs into the copy's, so
 * other tests can go on comparing, and changed_texts_seen() words the note about it. The one test
 * walks both tables and reports the differences themselves.
 */
#include "changed_texts.h"

#include "command/receipt_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

struct text_entry {
    const char* name;
    const char* text;
    // The file and line are those where the macro is used, that is the entry's place in the
    // included list, not in this file.
    const char* file;
    int line;
};

// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): the texts' lists as their files make them
#define TOVI_TEXT(name, when, text) {#name, (text), __FILE__, __LINE__},
constexpr text_entry product[] = {
#include "command/texts.def"
};
#define ORACLE_TEXT(name, text) {#name, (text), __FILE__, __LINE__},
// Empty here, since the receipts' probe and forget texts already come as ORACLE_TEXT entries; this
// macro only lists the receipts' names.
#define ORACLE_RECEIPT(name)
constexpr text_entry copy[] = {
#include "oracle_texts.inc"
};
#undef ORACLE_RECEIPT
#undef ORACLE_TEXT
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

const text_entry* named(const text_entry* list, std::size_t size, const char* name)
{
    for (std::size_t i = 0; i < size; ++i)
        if (std::strcmp(list[i].name, name) == 0)
            return &list[i];
    return nullptr;
}
const text_entry* in_copy(const char* name)
{
    return named(copy, std::size(copy), name);
}
const text_entry* in_product(const char* name)
{
    return named(product, std::size(product), name);
}

// The product's line, from the source folder: a receipt's texts are made
// from texts.def's TOVI_RECEIPT template, where the build's list is included.
std::string where(const text_entry& entry)
{
    const std::string file = entry.file;
    // The ending is 16 characters long; the size check keeps a shorter path from wrapping the
    // unsigned subtraction round.
    if (file.size() >= 16 && file.compare(file.size() - 16, 16, "receipt_list.inc") == 0)
        return "src/command/texts.def, its TOVI_RECEIPT template";
    const std::size_t from = file.rfind("src/command/");
    return (from == std::string::npos ? file : file.substr(from)) + ":" + std::to_string(entry.line);
}

} // namespace

const char* copy_of_changed_text(const std::string& text, std::string* name)
{
    for (const text_entry& entry : product) {
        const text_entry* other = in_copy(entry.name);
        // The text must differ from the copy's of the same name, so an unchanged text ends at
        // nullptr, and a name the copy lacks is passed over.
        if (other != nullptr && text == entry.text && text != other->text) {
            if (name != nullptr)
                *name = entry.name;
            return other->text;
        }
    }
    return nullptr;
}

std::string changed_texts_seen(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return "it ran the product's text of " + list +
           ", which the tests' copy has otherwise;\ncompared as if it ran the copy's. Where each is: "
           "ctest --test-dir BUILD-DIR -R OracleTexts --output-on-failure";
}

// Each text the same in both copies, byte for byte: the one failure that says,
// for each that is not, both and where to edit.
TEST(OracleTexts, AreTheProducts)
{
    // Collects every difference before the single check at the end, so one run reports them all.
    std::string said;
    const auto say = [&said](std::initializer_list<std::string> parts) {
        for (const std::string& part : parts)
            said += part;
    };
    for (const text_entry& entry : product) {
        const text_entry* other = in_copy(entry.name);
        if (other == nullptr) {
            say({entry.name, " is a text of the product (", where(entry),
                 ") that the tests' copy, tests/oracle.texts, lacks: add it there, in its order\n"});
        } else if (std::strcmp(entry.text, other->text) != 0) {
            const std::string copy_line = std::string(other->file) + ":" + std::to_string(other->line);
            say({entry.name, " differs:\n  the product's, ", where(entry), ":\n    ", entry.text,
                 "\n  the tests' copy, ", copy_line, ":\n    ", other->text, "\n  to keep the product's, edit ",
                 copy_line,
                 ", then the docs' tables: cmake --build BUILD-DIR --target docs-tables;\n  to keep the copy's, edit ",
                 where(entry), "; then build again\n"});
        }
    }
    // The loop above can't see a name found in the copy alone, so this one goes the other way.
    for (const text_entry& entry : copy)
        if (in_product(entry.name) == nullptr)
            say({entry.name, " (", entry.file, ":", std::to_string(entry.line),
                 ") is no text of the product, src/command/texts.def\n"});
    EXPECT_TRUE(said.empty()) << said;
}
