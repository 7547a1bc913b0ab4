#include "removal/forget_receipts.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

class ForgetReceipts : public testing::TestWithParam<phase_case> {};

// Each receipt the probe lists is forgotten, and only those.
TEST_P(ForgetReceipts, Listed)
{
    expect_phase_runs(forget_receipts, GetParam());
}

// The expected texts are the copy's receipts in order, each probe followed
// by its forget where that probe finds something.
INSTANTIATE_TEST_SUITE_P(, ForgetReceipts,
                         testing::Values(phase_case{"None", succeeding({}), in_start_folder(receipts_probed())},
                                         phase_case{"OnlyTheFirst", succeeding({first_receipt.probe}),
                                                    in_start_folder(receipts_probed({first_receipt.probe}))},
                                         phase_case{"OnlyTheLast", succeeding({last_receipt.probe}),
                                                    in_start_folder(receipts_probed({last_receipt.probe}))},
                                         phase_case{"EveryOne", succeeding(receipts_probed()),
                                                    in_start_folder(receipts_forgotten())}),
                         case_name);

} // namespace
