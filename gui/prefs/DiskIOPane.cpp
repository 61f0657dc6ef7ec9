#include "gui/prefs/DiskIOPane.h"

#include "engine/config/ConfigKeys.h"
#include "gui/prefs/ChoicePrefField.h"

namespace kestro {

DiskIOPane::DiskIOPane(wxWindow* parent) : PrefPane(parent, _("Disk I/O")) {
    // A stored index outside a list selects its first entry and stays
    // unwritten unless the user picks one.
    wavex = addIndexChoice(_("use WAVEFORMATEXTENSIBLE: "), readInt(kCfgDiskIOWavex, 1),
                           {_("never"), _("adaptive"), _("always")}, _("Wave file header settings"));
    preferredFormat =
        addIndexChoice(_("Preferred file output: "), readInt(kCfgDiskIOPreferredFormat, 0), {_("AIFF"), _("WAVE")});
}

DiskIOPane::~DiskIOPane() = default;

bool DiskIOPane::apply() {
    const bool header = writeIndex(*wavex, kCfgDiskIOWavex);
    return writeIndex(*preferredFormat, kCfgDiskIOPreferredFormat) || header;
}

} // namespace kestro
