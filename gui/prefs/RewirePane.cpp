/*
 * Shows five stored ReWire settings and writes back the changed ones, with no call to a running
 * instance. The check boxes go through the shared write helper, while the two number fields are
 * written directly so that the new number can be logged as well. One result gathers all five
 * fields and tells the dialog whether to flush the store.
 */
#include "gui/prefs/RewirePane.h"

#include "engine/config/Config.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"
#include "platform/log/TraceLog.h"

namespace kestro {

RewirePane::RewirePane(wxWindow* parent) : PrefPane(parent, "ReWire") {
    // With an empty store this box starts ticked, as the fallback is 1, and the next one starts
    // unticked.
    mixerEnabled = addCheck(_("Enable ReWire Mixer"), readInt(kCfgReWireMixerEnabled, 1));
    stereoChannels = addCheck(_("ReWire stereo channels"), readInt(kCfgReWireDeviceReWireStereoChannels, 0));
    numMIDIPortsField = addNumberChoice(_("ReWire MIDI Ports: "), readInt(kCfgReWireDeviceReWireMIDIPorts, 1),
                                        {"0", "1", "2", "3", "4", "5", "6", "7", "8"});
    _numChannelsField = addNumberChoice(_("ReWire Channels: "), readInt(kCfgReWireDeviceReWireChannels, 16),
                                        {"16", "24", "32", "48", "64", "96"});
    alwaysUseAdapter =
        addCheck(_("ReWire device always use adapter"), readInt(kCfgReWireDeviceAlwaysUseAdapter, 0),
                 "On: better behavior if the ReWire host often changes buffer size at the cost of added latency");
}

RewirePane::~RewirePane() = default;

bool RewirePane::apply() {
    bool changed = writeCheck(*mixerEnabled, kCfgReWireMixerEnabled);
    // The write comes first in the expression, so an earlier change cannot skip it.
    changed = writeCheck(*stereoChannels, kCfgReWireDeviceReWireStereoChannels) || changed;
    // The same rule as in writeNumber: an untouched field leaves its key alone, so a fallback that
    // was merely shown is not stored.
    if (numMIDIPortsField->isChanged()) {
        const int ports = numMIDIPortsField->getSelectedNumber();
        TraceLog::info("Rewire.numMIDIPortsField modified to " + std::to_string(ports));
        writeConfigInt(kCfgReWireDeviceReWireMIDIPorts, ports);
        changed = true;
    }
    if (_numChannelsField->isChanged()) {
        const int channels = _numChannelsField->getSelectedNumber();
        TraceLog::info("Rewire._numChannelsField modified to " + std::to_string(channels));
        writeConfigInt(kCfgReWireDeviceReWireChannels, channels);
        changed = true;
    }
    // The last box is written before changed is considered, for the same reason as above.
    return writeCheck(*alwaysUseAdapter, kCfgReWireDeviceAlwaysUseAdapter) || changed;
}

} // namespace kestro
