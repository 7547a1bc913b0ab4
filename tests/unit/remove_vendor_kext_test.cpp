/*
 * Runs the vendor kext removal against scripted answers and compares the commands with the list
 * each case spells out. The cases go from no copy found, through one copy in each folder, to a
 * copy in all three.
 */
#include "removal/remove_vendor_kext.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

class RemoveKext : public testing::TestWithParam<phase_case> {};

// Each copy found directly in a folder is unloaded, then deleted.
TEST_P(RemoveKext, From)
{
    expect_phase_runs(remove_vendor_kext, GetParam());
}

// The empty prefix leaves the suite name bare, so a case reads RemoveKext.From/PlugIns. Probes
// keep one order throughout: system extensions, plug-ins, library extensions. PlugIns expects five
// commands, since unload and remove fall between the second and third probe; in NoFolder the three
// probes stand alone.
INSTANTIATE_TEST_SUITE_P(
    , RemoveKext,
    testing::Values(
        phase_case{"NoFolder", succeeding({}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe})},
        phase_case{"SystemExtensions", succeeding({in_system_extensions.probe}),
                   in_start_folder({in_system_extensions.probe, in_system_extensions.unload,
                                    in_system_extensions.remove, in_plugins.probe, in_library_extensions.probe})},
        phase_case{"PlugIns", succeeding({in_plugins.probe}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_plugins.unload, in_plugins.remove,
                                    in_library_extensions.probe})},
        phase_case{"LibraryExtensions", succeeding({in_library_extensions.probe}),
                   in_start_folder({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe,
                                    in_library_extensions.unload, in_library_extensions.remove})},
        phase_case{
            "AllThree", succeeding({in_system_extensions.probe, in_plugins.probe, in_library_extensions.probe}),
            in_start_folder({in_system_extensions.probe, in_system_extensions.unload, in_system_extensions.remove,
                             in_plugins.probe, in_plugins.unload, in_plugins.remove, in_library_extensions.probe,
                             in_library_extensions.unload, in_library_extensions.remove})}),
    case_name);

} // namespace
