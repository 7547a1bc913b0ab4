// The product's command texts, as the build makes them (its receipt
// identifiers in), one "NAME<tab>TEXT" line each, into the file given: what
// the harness holds the tests' copy against, so that a run of a text the
// product changed is compared as the copy's text and said once, not as a
// diff in every scenario.

#include "command/texts.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: product_texts FILE\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    // NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): the list as texts.def makes it
#define TOVI_TEXT(name, when, text) std::fprintf(out, "%s\t%s\n", #name, texts::name);
#include "command/texts.def"
    // NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
    return std::fclose(out) == 0 ? 0 : 1;
}
