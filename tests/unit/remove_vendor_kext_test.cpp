#include "removal/remove_vendor_kext.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

class RemoveVendorKext : public testing::TestWithParam<phase_case> {};

TEST_P(RemoveVendorKext, UnloadsThenDeletesEachCopyFoundDirectlyInAFolder)
{
    fake_system::reset(GetParam().answers);
    remove_vendor_kext();
    EXPECT_EQ(fake_system::ran(), GetParam().expected) << expected_texts_from;
}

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

} // namespace
