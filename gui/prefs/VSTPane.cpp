/*
 * Keeps three settings for hosted plug-ins in the config and carries their effect into the running
 * program. apply() writes the boxes and relists the VST palette entries when a sort setting was
 * written; writeManualResize also updates the application's flag. The static helpers use no page
 * state and work without a page.
 */
#include "gui/prefs/VSTPane.h"

#include "engine/config/ConfigKeys.h"
#include "engine/factory/VorbelFactory.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "plugin/app/VorbelApp.h"
#include "plugin/au/ToolkitInPlugin.h"

namespace kestro {

VSTPane::VSTPane(wxWindow* parent) : PrefPane(parent, _("VST")) {
    sortCompanyNames = addCheck(_("VST by company names"), readInt(kCfgVSTSortCompanyNames, 1),
                                "On: VSTs are sorted by company name\n Off: VSTs are sorted by their folder on disk");
    sortInternalNames = addCheck(_("VST by internal names"), readInt(kCfgVSTSortInternalNames, 1),
                                 "On: VSTs are sorted by their internal name\n Off: VSTs are sorted by their filename");
    manualResize = addCheck(_("Allow manual resize of hosted plug-ins windows"),
                            readInt(kCfgUIHostedPluginWindowManualResize, 0));
}

VSTPane::~VSTPane() = default;

bool VSTPane::apply() {
    // Each result gets its own variable so that no write is short-circuited, and both sort keys
    // are stored before one relisting serves them together.
    const bool company = writeCheck(*sortCompanyNames, kCfgVSTSortCompanyNames);
    const bool internal = writeCheck(*sortInternalNames, kCfgVSTSortInternalNames);
    const bool resize = writeManualResize(*manualResize);
    if (company || internal)
        relistPaletteEntries(FactorySlot::VST);
    return company || internal || resize;
}

bool VSTPane::writeManualResize(const CheckBoxPrefField& field) {
    if (!writeCheck(field, kCfgUIHostedPluginWindowManualResize))
        return false;
    // Without an application object only the config is written, and the answer is still true.
    if (VorbelApp* app = ToolkitInPlugin::app())
        app->hostedPluginWindowManualResize = field.value();
    return true;
}

void VSTPane::relistPaletteEntries(FactorySlot slot) {
    Factory* factory = Factory::getIfConstructed();
    VorbelFactory* sub = factory ? factory->getSubFactory(slot) : nullptr;
    if (!sub)
        return;
    // The old entries come out before relist() rebuilds them, and the new ones go in after.
    factory->removeFactoryTypes(sub);
    sub->relist();
    factory->addFactoryTypes(sub);
}

} // namespace kestro
