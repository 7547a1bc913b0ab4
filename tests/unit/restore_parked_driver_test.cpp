/*
 * Checks which commands restore_parked_driver() runs, in which folder, what it prints and what it
 * returns, for chosen kernel numbers and command statuses. Each case scripts the fake system,
 * makes the one call, and compares the recorded commands with a list put together from the tests'
 * copy of the texts. A last test checks that reload_system_driver() runs the load text and nothing
 * else.
 */
#include "restore/restore_parked_driver.h"

#include "case_helpers.h"
#include "texts.h"

#include <climits>

namespace {

using namespace texts;

struct restore_case {
    const char* name;
    int kernel_major;
    fake_system::script answers;
    std::vector<ran_command> expected;
    bool restored;
    const char* printed;
};

void PrintTo(const restore_case& c, std::ostream* out)
{
    *out << c.name;
}

class Restore : public testing::TestWithParam<restore_case> {};

// Each case runs exactly its texts, in their order, and says what it printed.
TEST_P(Restore, Runs)
{
    const restore_case& c = GetParam();
    fake_system::reset(c.answers);
    // Starts as the opposite of what is expected, so the comparison below fails if the call never
    // assigns it.
    bool restored = !c.restored;
    const std::string out = printed_by([&] { restored = restore_parked_driver(c.kernel_major); });
    EXPECT_TRUE(ran_as_expected(fake_system::ran(), c.expected));
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(out, c.printed);
}

// Mode repair for kernel 12 and up: the executable's mode is set and the folder stays the same, so
// move_back runs in the start folder.
const auto repair_with_executable =
    in_start_folder({parked_probe, mode_probe, folder_modes, file_modes, executable_mode, move_back});
// Mode repair for kernel 11 and down: links are looked for in place of executable_mode, and
// move_back is recorded in Contents because the process has moved there and stays.
const auto repair_with_links = in_start_folder({parked_probe, mode_probe, folder_modes, file_modes}) +
                               no_links_found() + in_folder(contents, {move_back});

// Success of mode_probe is what starts the repair and its message; without it only the move runs.
// Kernels 11 and 12 sit on either side of the switch between links and executable, with INT_MAX, 0
// and -1 further out. When chdir fails no link text runs, but the move still does, in the start
// folder.
INSTANTIATE_TEST_SUITE_P(
    , Restore,
    testing::Values(restore_case{"NoParkedCopy", 13, succeeding({}), in_start_folder({parked_probe}), false, ""},
                    restore_case{"NoCopyModeProbePasses", 13, succeeding({mode_probe}), in_start_folder({parked_probe}),
                                 false, ""},
                    restore_case{"ModesRightOnlyMoves", 13, succeeding({parked_probe}),
                                 in_start_folder({parked_probe, mode_probe, move_back}), true, ""},
                    restore_case{"ModesRightNoLinks", 11, succeeding({parked_probe}),
                                 in_start_folder({parked_probe, mode_probe, move_back}), true, ""},
                    restore_case{"Kernel13Executable755", 13, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"Kernel12Executable755", 12, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"LargestKernel", INT_MAX, succeeding({parked_probe, mode_probe}),
                                 repair_with_executable, true, "repair permissions\n"},
                    restore_case{"Kernel11RepairsLinks", 11, succeeding({parked_probe, mode_probe}), repair_with_links,
                                 true, "repair permissions\n"},
                    restore_case{"Kernel0RepairsLinks", 0, succeeding({parked_probe, mode_probe}), repair_with_links,
                                 true, "repair permissions\n"},
                    restore_case{"NegativeRepairsLinks", -1, succeeding({parked_probe, mode_probe}), repair_with_links,
                                 true, "repair permissions\n"},
                    restore_case{"ContentsShutStillMoves", 11, chdir_failing(succeeding({parked_probe, mode_probe})),
                                 in_start_folder({parked_probe, mode_probe, folder_modes, file_modes, move_back}), true,
                                 "repair permissions\n"}),
    [](const testing::TestParamInfo<restore_case>& info) { return std::string(info.param.name); });

// The restored kext is loaded from the PlugIns folder it was put back in.
TEST(ReloadSystemDriver, FromPlugIns)
{
    fake_system::reset(succeeding({}));
    reload_system_driver();
    EXPECT_TRUE(ran_as_expected(fake_system::ran(), in_start_folder({load})));
}

} // namespace
