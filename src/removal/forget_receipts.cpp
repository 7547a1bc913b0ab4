/*
 * Expands the receipt list into a constant table of probe and forget texts, then walks it.
 */
#include "removal/forget_receipts.h"

#include "command/probe_then_act.h"
#include "command/texts.h"

namespace {

struct receipt_texts {
    const char* probe;
    const char* forget;
};

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define TOVI_RECEIPT(NAME, name, ending) {texts::name##_receipt_probe, texts::name##_receipt_forget},
// One initializer per list entry, so the receipts are handled in the list's order.
constexpr receipt_texts receipt_ids[] = {
#include "command/receipt_list.inc"
};
#undef TOVI_RECEIPT
// NOLINTEND(cppcoreguidelines-macro-usage)

} // namespace

void forget_receipts()
{
    for (const receipt_texts& receipt : receipt_ids)
        probe_then_act(receipt.probe, {receipt.forget});
}
