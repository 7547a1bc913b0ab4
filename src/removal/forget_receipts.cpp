#include "removal/forget_receipts.h"

#include "command/probe_then_act.h"
#include "command/texts.h"

namespace {

struct receipt_texts {
    const char* probe;
    const char* forget;
};

constexpr receipt_texts receipt_ids[] = {
    {texts::driver_receipt_probe, texts::driver_receipt_forget},
    {texts::pkg_10_8_receipt_probe, texts::pkg_10_8_receipt_forget},
    {texts::pkg_10_9_receipt_probe, texts::pkg_10_9_receipt_forget},
};

} // namespace

void forget_receipts()
{
    for (const receipt_texts& receipt : receipt_ids)
        probe_then_act(receipt.probe, {receipt.forget});
}
