/*
 * Covers the restoration of the parked driver, its reload and the repair of the signature links
 * against the scripted fake_system. The parameterized tests share one path: reset the fake with a
 * case's answers, call the phase, compare the recorded commands. Restoration also checks the
 * returned flag and the printed text. Folders matter as much as texts, because link repair moves
 * the process into Contents and later commands run from there.
 */
#include "restore/repair_signature_links.h"
#include "restore/restore_parked_driver.h"

#include "case_helpers.h"
#include "texts.h"

#include <climits>

namespace {

using namespace texts;

// The four link probes when none of the names stands in Contents.
std::vector<ran_command> no_links_found()
{
    // The probes carry Contents as their folder, so this list also states that the folder was
    // entered although nothing was found to replace.
    return in_folder(contents,
                     {code_directory.probe, code_requirements.probe, code_resources.probe, code_signature.probe});
}

// One call of restore_parked_driver: what it is given, and the commands, return value and output
// it must produce.
struct restore_case {
    const char* name;
    int kernel_major;
    fake_system::script answers;
    std::vector<ran_command> expected;
    // False is expected only where the parked probe fails; a repair that was not needed, or links
    // that could not be reached, still give true.
    bool restored;
    // Compared in full, newline included; it is empty unless modes are repaired.
    const char* printed;
};

// Keeps failure messages readable: GoogleTest picks this up through the argument's namespace and
// would otherwise dump the struct's bytes.
void PrintTo(const restore_case& c, std::ostream* out)
{
    *out << c.name;
}

class RestoreParkedDriver : public testing::TestWithParam<restore_case> {};

TEST_P(RestoreParkedDriver, RunsExactlyTheTextsOfItsCase)
{
    const restore_case& c = GetParam();
    fake_system::reset(c.answers);
    // Set to the wrong answer on purpose, so a call that left it untouched could not pass. For
    // NoParkedCopy it begins as true and must come back false.
    bool restored = !c.restored;
    const std::string out = printed_by([&] { restored = restore_parked_driver(c.kernel_major); });
    EXPECT_EQ(fake_system::ran(), c.expected);
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(out, c.printed);
}

// Takes the script by value, so the caller's answers stay as they were, and it can wrap
// succeeding(...) directly within a case.
fake_system::script chdir_failing(fake_system::script answers)
{
    answers.chdir_fails = true;
    return answers;
}

// Expected from kernel 12 up when the mode probe succeeds. The executable's mode is set after the
// folder and file modes and before the move, while the copy is still in its parked place.
const auto repair_with_executable =
    in_start_folder({parked_probe, mode_probe, folder_modes, file_modes, executable_mode, move_back});
// Expected up to kernel 11 when the mode probe succeeds. Only the link probes are listed because
// these cases script no link as found; the move back then runs in Contents, where the link repair
// left the process.
const auto repair_with_links = in_start_folder({parked_probe, mode_probe, folder_modes, file_modes}) +
                               no_links_found() + in_folder(contents, {move_back});

// The first two cases show that a failed parked probe ends the call, even if the mode probe would
// have succeeded. The next two show that modes already right skip both kinds of repair, on kernel
// 13 and on 11. The rest vary the version around the switch between 11 and 12. With Contents not
// enterable, five commands are expected: the links are passed over and the move runs in the start
// folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreParkedDriver,
    testing::Values(restore_case{"NoParkedCopy", 13, succeeding({}), in_start_folder({parked_probe}), false, ""},
                    restore_case{"NoParkedCopyEvenWhenTheModeProbeWouldPass", 13, succeeding({mode_probe}),
                                 in_start_folder({parked_probe}), false, ""},
                    restore_case{"ModesAlreadyRightOnlyMoves", 13, succeeding({parked_probe}),
                                 in_start_folder({parked_probe, mode_probe, move_back}), true, ""},
                    restore_case{"ModesAlreadyRightOnOldKernelTouchesNoLink", 11, succeeding({parked_probe}),
                                 in_start_folder({parked_probe, mode_probe, move_back}), true, ""},
                    restore_case{"RepairOnKernel13GivesTheExecutable755", 13, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"RepairOnKernel12GivesTheExecutable755", 12, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"RepairOnLargestKernel", INT_MAX, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"RepairOnKernel11RepairsLinks", 11, succeeding({parked_probe, mode_probe}),
                                 repair_with_links, true, "repair permissions\n"},
                    restore_case{"RepairOnKernel0RepairsLinks", 0, succeeding({parked_probe, mode_probe}),
                                 repair_with_links, true, "repair permissions\n"},
                    restore_case{"RepairOnNegativeKernelRepairsLinks", -1, succeeding({parked_probe, mode_probe}),
                                 repair_with_links, true, "repair permissions\n"},
                    restore_case{"ContentsNotEnterableStillMoves", 11,
                                 chdir_failing(succeeding({parked_probe, mode_probe})),
                                 in_start_folder({parked_probe, mode_probe, folder_modes, file_modes, move_back}), true,
                                 "repair permissions\n"}),
    [](const testing::TestParamInfo<restore_case>& info) { return std::string(info.param.name); });

TEST(ReloadSystemDriver, LoadsTheRestoredKextFromThePlugInsFolder)
{
    // Every command is left out of the succeeding list, yet the load is still expected, as it
    // depends on no probe.
    fake_system::reset(succeeding({}));
    reload_system_driver();
    EXPECT_EQ(fake_system::ran(), in_start_folder({load}));
}

// Has no expected result or output, since only the commands that repair_signature_links runs are
// compared.
struct links_case {
    const char* name;
    fake_system::script answers;
    std::vector<ran_command> expected;
};

void PrintTo(const links_case& c, std::ostream* out)
{
    *out << c.name;
}

class RepairSignatureLinks : public testing::TestWithParam<links_case> {};

// The removal and link texts are relative, so each must run in Contents.
TEST_P(RepairSignatureLinks, ReplacesEachNameFoundInContents)
{
    fake_system::reset(GetParam().answers);
    repair_signature_links();
    EXPECT_EQ(fake_system::ran(), GetParam().expected);
}

// Each found name adds its remove and link before the next probe, so the totals run from four
// commands to twelve. OnlyTheLast gives six, showing that three misses do not stop the search. In
// the last case two probes would succeed, so the empty list proves that a failed chdir keeps even
// the probes from running.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairSignatureLinks,
    testing::Values(links_case{"NoneFound", succeeding({}), no_links_found()},
                    links_case{"OnlyCodeResources", succeeding({code_resources.probe}),
                               in_folder(contents, {code_directory.probe, code_requirements.probe, code_resources.probe,
                                                    code_resources.remove, code_resources.link, code_signature.probe})},
                    links_case{
                        "AllFourInOrder",
                        succeeding({code_directory.probe, code_requirements.probe, code_resources.probe,
                                    code_signature.probe}),
                        in_folder(contents, {code_directory.probe, code_directory.remove, code_directory.link,
                                             code_requirements.probe, code_requirements.remove, code_requirements.link,
                                             code_resources.probe, code_resources.remove, code_resources.link,
                                             code_signature.probe, code_signature.remove, code_signature.link})},
                    links_case{"OnlyTheLast", succeeding({code_signature.probe}),
                               in_folder(contents, {code_directory.probe, code_requirements.probe, code_resources.probe,
                                                    code_signature.probe, code_signature.remove, code_signature.link})},
                    links_case{"ContentsNotEnterableRunsNothing",
                               chdir_failing(succeeding({code_directory.probe, code_resources.probe})),
                               {}}),
    [](const testing::TestParamInfo<links_case>& info) { return std::string(info.param.name); });

} // namespace
