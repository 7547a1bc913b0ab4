#pragma once

// Where the product's texts (src/command/texts.def) and the tests' copy
// (tests/oracle.texts) differ, one test says so, OracleTexts.AreTheProducts;
// the tests that run the texts see through the difference (answering and
// comparing the product's text as the copy's), so that their failure points
// there instead of repeating its diff.

#include <string>
#include <vector>

// The copy's text of NAME, for TEXT the product's text of a NAME whose copy
// differs; nullptr for any other text.
const char* copy_of_changed_text(const std::string& text, std::string* name = nullptr);

// Said where a test saw through a changed text: NAMES, and where to look.
std::string changed_texts_seen(const std::vector<std::string>& names);
