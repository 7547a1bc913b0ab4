#include "removal/forget_receipts.h"

#include "command/probe_then_act.h"
#include "removal/receipt_ids.h"

namespace {

struct receipt_texts {
    const char* probe;
    const char* forget;
};

// clang-format off
#define RECEIPT_TEXTS(id) {"pkgutil --pkgs | grep '" id "'", "sudo pkgutil --forget " id}
// clang-format on

constexpr receipt_texts receipt_ids[] = {
    RECEIPT_TEXTS(TOVI_RECEIPT_ID_DRIVER),
    RECEIPT_TEXTS(TOVI_RECEIPT_ID_PKG_10_8),
    RECEIPT_TEXTS(TOVI_RECEIPT_ID_PKG_10_9),
};

#undef RECEIPT_TEXTS

} // namespace

void forget_receipts()
{
    for (const receipt_texts& receipt : receipt_ids)
        probe_then_act(receipt.probe, {receipt.forget});
}
