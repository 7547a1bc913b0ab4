/*
 * Checks which commands the vendor kext removal and the forgetting of receipts run, by comparing
 * the list fake_system recorded with one written out per case. A case pairs scripted answers with
 * its expected commands; the test body resets the fake with the answers, calls the phase and then
 * compares. Both suites share the case type and the naming function. The fake's record is shared
 * state, so the reset has to come before the phase.
 */
#include "removal/forget_receipts.h"
#include "removal/remove_vendor_kext.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

// One row of either suite: the answers given to the fake before the phase runs, and the commands
// expected afterwards, in order.
struct phase_case {
    const char* name;
    fake_system::script answers;
    std::vector<ran_command> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// phase_case. Without it a failing case would be shown as raw bytes.
void PrintTo(const phase_case& c, std::ostream* out)
{
    *out << c.name;
}

// Supplies the last part of a test's name, so case names must be unique within a suite and hold
// only letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<phase_case>& info)
{
    return info.param.name;
}

class RemoveVendorKext : public testing::TestWithParam<phase_case> {};

TEST_P(RemoveVendorKext, UnloadsThenDeletesEachCopyFoundDirectlyInAFolder)
{
    fake_system::reset(GetParam().answers);
    remove_vendor_kext();
    // Whole vectors are compared, so an extra command, a missing one or a changed order fails.
    EXPECT_EQ(fake_system::ran(), GetParam().expected);
}

// A folder's unload and remove are expected only when its probe is scripted to succeed, and before
// the next folder is probed. InPlugInsOnly therefore lists five commands, three probes with two
// actions after the second, and InAllThree lists nine.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveVendorKext,
    testing::Values(
        phase_case{"InNoFolder", succeeding({}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe})},
        phase_case{"InSystemExtensionsOnly", succeeding({in_system_extensions.probe}),
                   in_start_folder({in_system_extensions.probe, in_system_extensions.unload,
                                    in_system_extensions.remove, in_plugins.probe, in_library_extensions.probe})},
        phase_case{"InPlugInsOnly", succeeding({in_plugins.probe}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_plugins.unload, in_plugins.remove,
                                    in_library_extensions.probe})},
        phase_case{"InLibraryExtensionsOnly", succeeding({in_library_extensions.probe}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe,
                                    in_library_extensions.unload, in_library_extensions.remove})},
        phase_case{
            "InAllThree", succeeding({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe}),
            in_start_folder({in_system_extensions.probe, in_system_extensions.unload, in_system_extensions.remove,
                             in_plugins.probe, in_plugins.unload, in_plugins.remove, in_library_extensions.probe,
                             in_library_extensions.unload, in_library_extensions.remove})}),
    case_name);

class ForgetReceipts : public testing::TestWithParam<phase_case> {};

TEST_P(ForgetReceipts, ForgetsEachListedReceipt)
{
    fake_system::reset(GetParam().answers);
    forget_receipts();
    EXPECT_EQ(fake_system::ran(), GetParam().expected);
}

// A forget comes straight after its own probe. OnlyTheThird expects four commands with the forget
// last, so two failed probes must not end the phase early.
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
