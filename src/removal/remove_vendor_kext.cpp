/*
 * Clears the vendor kext from three folders, each probed on its own, so absence from one skips
 * none of the others.
 */
#include "removal/remove_vendor_kext.h"

#include "command/probe_then_act.h"
#include "command/texts.h"

void remove_vendor_kext()
{
    probe_then_act(texts::extensions_probe, {texts::extensions_unload, texts::extensions_delete});
    probe_then_act(texts::plugins_probe, {texts::plugins_unload, texts::plugins_delete});
    probe_then_act(texts::library_probe, {texts::library_unload, texts::library_delete});
}
