#include "removal/forget_receipts.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

class ForgetReceipts : public testing::TestWithParam<phase_case> {};

TEST_P(ForgetReceipts, ForgetsEachListedReceipt)
{
    fake_system::reset(GetParam().answers);
    forget_receipts();
    EXPECT_EQ(fake_system::ran(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForgetReceipts,
    testing::Values(phase_case{"NoneListed", succeeding({}),
                               in_start_folder({driver_receipt.probe, pkg_10_8_receipt.probe, pkg_10_9_receipt.probe})},
                    phase_case{"OnlyTheFirst", succeeding({driver_receipt.probe}),
                               in_start_folder({driver_receipt.probe, driver_receipt.forget, pkg_10_8_receipt.probe,
                                                pkg_10_9_receipt.probe})},
                    phase_case{"OnlyTheThird", succeeding({pkg_10_9_receipt.probe}),
                               in_start_folder({driver_receipt.probe, pkg_10_8_receipt.probe, pkg_10_9_receipt.probe,
                                                pkg_10_9_receipt.forget})},
                    phase_case{
                        "AllThree", succeeding({driver_receipt.probe, pkg_10_8_receipt.probe, pkg_10_9_receipt.probe}),
                        in_start_folder({driver_receipt.probe, driver_receipt.forget, pkg_10_8_receipt.probe,
                                         pkg_10_8_receipt.forget, pkg_10_9_receipt.probe, pkg_10_9_receipt.forget})}),
    case_name);

} // namespace
