#pragma once

// The command texts, each written once in command/texts.def, as constants
// named there: texts::parked_probe, texts::move_back, ... Pointers to the
// literals, so that the binary holds the texts as it did when they were
// written in place: no symbol of their own.

#include "command/receipt_ids.h"

namespace texts {

// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): NAME is a declarator
#define TOVI_TEXT(name, when, text) constexpr const char* name = (text);
#include "command/texts.def"
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

} // namespace texts
