/*
 * Runs uninstall_sequence() from start to finish against the fake system and checks its exit
 * status, its output and the commands in order with their folders. A case pairs a script, which
 * says what uname reports and which texts succeed, with the commands that should follow. The
 * expected order is the restoration, which depends on the kernel, then the three vendor folders,
 * the receipts, touch, and load where a parked driver was restored. The same list is expected with
 * failing and with succeeding actions, so an action's status must steer nothing.
 */
#include "main/uninstall_sequence.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

const std::string banner = "TV55310C_310B_310A_298_310_Uninstall_v130\n";

// Holds the probes alone, so a script can make each of them succeed while the other texts get a
// status chosen apart. A probe missing here would take the actions' status and, with 1, its
// actions would be skipped.
const std::vector<const char*> every_probe = std::vector<const char*>{parked_probe,
                                                                      mode_probe,
                                                                      code_directory.probe,
                                                                      code_requirements.probe,
                                                                      code_resources.probe,
                                                                      code_signature.probe,
                                                                      in_system_extensions.probe,
                                                                      in_plugins.probe,
                                                                      in_library_extensions.probe} +
                                             receipts_probed();

fake_system::script with_release(const char* release, fake_system::script answers)
{
    answers.release = release;
    return answers;
}

fake_system::script every_probe_succeeds(const char* release, int action_status)
{
    fake_system::script answers;
    answers.release = release;
    // Covers what is no probe: the modes, links, removals, unloads, forgets, touch and load. With
    // 1 the probes still answer 0, so the actions are reached and then fail.
    answers.other_status = action_status;
    for (const char* probe : every_probe)
        answers.statuses[probe] = 0;
    return answers;
}

// With parked_probe failing, mode_probe is not reached and load is left out at the end, as nothing
// was restored; touch runs all the same.
const auto no_trace_left = in_start_folder(
    std::vector<const char*>{parked_probe, in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe} +
    receipts_probed() + std::vector<const char*>{touch});

// Every text after the move back, in order, when every probe succeeds.
const std::vector<const char*> every_text_after_the_move =
    std::vector<const char*>{in_system_extensions.probe,  in_system_extensions.unload,
                             in_system_extensions.remove, in_plugins.probe,
                             in_plugins.unload,           in_plugins.remove,
                             in_library_extensions.probe, in_library_extensions.unload,
                             in_library_extensions.remove} +
    receipts_forgotten() + std::vector<const char*>{touch, load};

// On kernel 11, once the links are repaired every later text runs in Contents.
const auto every_text_on_kernel_11 =
    in_start_folder({parked_probe, mode_probe, folder_modes, file_modes}) +
    in_folder(contents,
              {code_directory.probe, code_directory.remove, code_directory.link, code_requirements.probe,
               code_requirements.remove, code_requirements.link, code_resources.probe, code_resources.remove,
               code_resources.link, code_signature.probe, code_signature.remove, code_signature.link, move_back}) +
    in_folder(contents, every_text_after_the_move);

// Nothing changes folder on this path, so the later texts stay in the start folder. The list it
// adds, every_text_after_the_move, must be defined higher up, because these lists are initialised
// from top to bottom at start-up.
const auto every_text_on_kernel_13 =
    in_start_folder({parked_probe, mode_probe, folder_modes, file_modes, executable_mode, move_back}) +
    in_start_folder(every_text_after_the_move);

// Every probe would succeed here, so the empty list expected for this case shows that the run
// stops at uname and not for want of something to find.
fake_system::script uname_failing()
{
    fake_system::script answers = every_probe_succeeds("13.0.0", 0);
    answers.uname_fails = true;
    return answers;
}

struct run_case {
    const char* name;
    fake_system::script answers;
    std::vector<ran_command> expected;
    std::string printed;
};

void PrintTo(const run_case& c, std::ostream* out)
{
    *out << c.name;
}

class Uninstall : public testing::TestWithParam<run_case> {};

// A whole run: the phases in their order, and exit 0 whatever the actions said.
TEST_P(Uninstall, Runs)
{
    const run_case& c = GetParam();
    fake_system::reset(c.answers);
    // Differs from the 0 expected below, so a call that never assigns it fails the check.
    int status = -1;
    const std::string out = printed_by([&] { status = uninstall_sequence(); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ran_as_expected(fake_system::ran(), c.expected));
    // Zero means the standard path was set before the first command; a single command run earlier
    // would already make it 1.
    EXPECT_EQ(fake_system::ran_with_callers_path(), 0U) << "a command ran with the caller's PATH";
    EXPECT_EQ(out, c.printed);
}

// Release 13.0.0 repairs the executable's mode, 11.4.2 the links, and a release of dots, with no
// number to read, is expected to go the way of 11.4.2. ParkedCopyRightModes leaves mode_probe out
// of the texts that succeed, so neither the mode texts nor the repair message appear. The uname
// message is expected without a line break at its end.
INSTANTIATE_TEST_SUITE_P(
    , Uninstall,
    testing::Values(
        run_case{"Typical",
                 with_release("13.0.0",
                              succeeding({parked_probe, mode_probe, in_system_extensions.probe, first_receipt.probe})),
                 in_start_folder(std::vector<const char*>{parked_probe, mode_probe, folder_modes, file_modes,
                                                          executable_mode, move_back, in_system_extensions.probe,
                                                          in_system_extensions.unload, in_system_extensions.remove,
                                                          in_plugins.probe, in_library_extensions.probe} +
                                 receipts_probed({first_receipt.probe}) + std::vector<const char*>{touch, load}),
                 banner + "Darwin Kernel Version 13.0.0\nrepair permissions\n"},
        run_case{"NoTraceOfTheDriver", with_release("13.0.0", succeeding({})), no_trace_left,
                 banner + "Darwin Kernel Version 13.0.0\n"},
        run_case{"UnameFails", uname_failing(), {}, banner + "Failed to get kernel version!!"},
        run_case{
            "ParkedCopyRightModes", with_release("22.6.0", succeeding({parked_probe, in_library_extensions.probe})),
            in_start_folder(std::vector<const char*>{parked_probe, mode_probe, move_back, in_system_extensions.probe,
                                                     in_plugins.probe, in_library_extensions.probe,
                                                     in_library_extensions.unload, in_library_extensions.remove} +
                            receipts_probed() + std::vector<const char*>{touch, load}),
            banner + "Darwin Kernel Version 22.6.0\n"},
        run_case{"Kernel13AllFail", every_probe_succeeds("13.0.0", 1), every_text_on_kernel_13,
                 banner + "Darwin Kernel Version 13.0.0\nrepair permissions\n"},
        run_case{"Kernel13AllSucceed", every_probe_succeeds("13.0.0", 0), every_text_on_kernel_13,
                 banner + "Darwin Kernel Version 13.0.0\nrepair permissions\n"},
        run_case{"Kernel11AllFail", every_probe_succeeds("11.4.2", 1), every_text_on_kernel_11,
                 banner + "Darwin Kernel Version 11.4.2\nrepair permissions\n"},
        run_case{"Kernel11AllSucceed", every_probe_succeeds("11.4.2", 0), every_text_on_kernel_11,
                 banner + "Darwin Kernel Version 11.4.2\nrepair permissions\n"},
        run_case{"ReleaseWithoutDigits", every_probe_succeeds("...", 0), every_text_on_kernel_11,
                 banner + "Darwin Kernel Version ...\nrepair permissions\n"}),
    [](const testing::TestParamInfo<run_case>& info) { return std::string(info.param.name); });

} // namespace
