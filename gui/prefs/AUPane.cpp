/*
 * Shows two check boxes filled from the configuration and writes them back on apply, reporting
 * whether either setting changed.
 */
#include "gui/prefs/AUPane.h"

#include "engine/config/ConfigKeys.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/VSTPane.h"

namespace kestro {

AUPane::AUPane(wxWindow* parent) : PrefPane(parent, "AU") {
    sortCompanyNames = addCheck(_("AU by company names"), readInt(kCfgAUSortCompanyNames, 1),
                                "On: AUs are sorted by company name\n Off: AUs are only sorted by their name");
    manualResize = addCheck(_("Allow manual resize of hosted plug-ins windows"),
                            readInt(kCfgUIHostedPluginWindowManualResize, 0));
}

AUPane::~AUPane() = default;

bool AUPane::apply() {
    // Both writes run before the results are combined; inside the || a changed first value would
    // skip the second. The palette is relisted just for a new sort order.
    const bool company = writeCheck(*sortCompanyNames, kCfgAUSortCompanyNames);
    const bool resize = VSTPane::writeManualResize(*manualResize);
    if (company)
        VSTPane::relistPaletteEntries(FactorySlot::AU);
    return company || resize;
}

} // namespace kestro
