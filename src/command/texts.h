#pragma once

// The command texts, each written once in command/texts.def, as constants
// named there: texts::parked_probe, texts::move_back, ...

#include "removal/receipt_ids.h"

namespace texts {

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define TOVI_TEXT(name, when, text) inline constexpr char name[] = text;
#include "command/texts.def"
#undef TOVI_TEXT
// NOLINTEND(cppcoreguidelines-macro-usage)

} // namespace texts
