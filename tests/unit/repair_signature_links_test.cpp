/*
 * Checks the replacement of the code-signature links by scripting which names are found and
 * comparing the commands run, together with the folder they ran in. A name that is missing costs
 * one probe, and a name that is found costs a probe, a remove and a link.
 */
#include "restore/repair_signature_links.h"

#include "case_helpers.h"
#include "texts.h"

namespace {

using namespace texts;

class RepairLinks : public testing::TestWithParam<phase_case> {};

// The removal and link texts are relative, so each must run in Contents.
// Each name found in Contents is replaced, in its order; nothing else runs.
TEST_P(RepairLinks, Found)
{
    expect_phase_runs(repair_signature_links, GetParam());
}

// OnlyCodeResources expects six commands: four probes, with a remove and a link right after the
// third. ContentsShut scripts two probes to succeed yet expects an empty list, so a phase that
// carried on after the failed chdir would show up.
INSTANTIATE_TEST_SUITE_P(
    , RepairLinks,
    testing::Values(
        phase_case{"None", succeeding({}), no_links_found()},
        phase_case{"OnlyCodeResources", succeeding({code_resources.probe}),
                   in_folder(contents, {code_directory.probe, code_requirements.probe, code_resources.probe,
                                        code_resources.remove, code_resources.link, code_signature.probe})},
        phase_case{
            "AllFourInOrder",
            succeeding({code_directory.probe, code_requirements.probe, code_resources.probe, code_signature.probe}),
            in_folder(contents,
                      {code_directory.probe, code_directory.remove, code_directory.link, code_requirements.probe,
                       code_requirements.remove, code_requirements.link, code_resources.probe, code_resources.remove,
                       code_resources.link, code_signature.probe, code_signature.remove, code_signature.link})},
        phase_case{"OnlyTheLast", succeeding({code_signature.probe}),
                   in_folder(contents, {code_directory.probe, code_requirements.probe, code_resources.probe,
                                        code_signature.probe, code_signature.remove, code_signature.link})},
        phase_case{"ContentsShut", chdir_failing(succeeding({code_directory.probe, code_resources.probe})), {}}),
    case_name);

} // namespace
