#include "restore/repair_signature_links.h"

#include "command/platform.h"
#include "command/probe_then_act.h"
#include "command/texts.h"

void repair_signature_links()
{
    // The removal and link texts name their entries relative to the working
    // folder (sudo keeps it), so without this folder none of them may run.
    if (platform::chdir("/tovi_temp/AppleUSBEthernet.kext/Contents/") != 0)
        return;
    probe_then_act(texts::code_directory_probe, {texts::code_directory_remove, texts::code_directory_link});
    probe_then_act(texts::code_requirements_probe, {texts::code_requirements_remove, texts::code_requirements_link});
    probe_then_act(texts::code_resources_probe, {texts::code_resources_remove, texts::code_resources_link});
    probe_then_act(texts::code_signature_probe, {texts::code_signature_remove, texts::code_signature_link});
}
