/*
 * Shows five stored MIDI settings as rows and writes back those the user changed. The constructor
 * reads each key once; apply visits the fields in the same order and folds their results into one
 * answer for the dialog. Only the jitter box has a follow-up beyond the store.
 */
#include "gui/prefs/MIDIPane.h"

#include "engine/config/ConfigKeys.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/prefs/CheckBoxPrefField.h"
#include "gui/prefs/ChoicePrefField.h"

namespace kestro {

MIDIPane::MIDIPane(wxWindow* parent, VorbelInstance* instance) : PrefPane(parent, "MIDI"), instance(instance) {
    // With nothing stored the number is 4, the fourth entry of the list.
    virtualPorts = addNumberChoice(_("Virtual MIDI Ports: "), readInt(kCfgMIDIVirtualPorts, 4),
                                   {"0", "1", "2", "4", "8", "16", "32", "48", "64"},
                                   "Number of virtual MIDI ports created by Vorbel");
    reduceJitter = addCheck(_("Reduce MIDI Jitter"), readInt(kCfgMIDIReduceJitter, 0),
                            "On: incoming MIDI will have better timing with minimal latency added\n"
                            " Off: incoming MIDI will be processed with no additional latency");
    useDisplayName = addCheck(_("Use Display Names"), readInt(kCfgMIDIUseDisplayName, 0),
                              "On: MIDI devices will show up as their supplied names in Audio MIDI Setup\n"
                              " Off: MIDI devices will show up as manufacturer, model");
    neverSubstitute = addCheck(_("Never Substitute Devices"), readInt(kCfgMIDINeverSubstituteDevice, 0),
                               "On: MIDI devices will show up as red if they are not available when loading a layout\n"
                               " Off: MIDI devices will be replaced by other devices if they are not available");
    roundToNextBar = addCheck(_("Round imported MIDI files to next bar"), readInt(kCfgMIDIRoundMIDIFilesToNextBar, 0),
                              "On: MIDI files in the Mediapool will have their length rounded to the next bar\n"
                              " Off: MIDI files length will be the last event in the file");
}

MIDIPane::~MIDIPane() = default;

bool MIDIPane::apply() {
    bool changed = writeNumber(*virtualPorts, kCfgMIDIVirtualPorts);
    const bool jitter = writeCheck(*reduceJitter, kCfgMIDIReduceJitter);
    // This comes after the write, so the store has already been given the new number when the
    // event goes out. An unchanged box sends nothing.
    if (jitter && instance) {
        InstanceEvent event{};
        event.kind = ConfigChanged;
        // The event carries the key and the new value as text: the same 1 or 0 that writeCheck has
        // just written, since this box is not inverted.
        event.setTexts(kCfgMIDIReduceJitter, reduceJitter->value() ? "1" : "0");
        instance->pushEvent(ConfigChanged, &event);
    }
    changed = jitter || changed;
    // The write stands to the left of ||, so it runs even when changed is already true. The other
    // way round, an earlier change would leave this box unwritten.
    changed = writeCheck(*useDisplayName, kCfgMIDIUseDisplayName) || changed;
    changed = writeCheck(*neverSubstitute, kCfgMIDINeverSubstituteDevice) || changed;
    return writeCheck(*roundToNextBar, kCfgMIDIRoundMIDIFilesToNextBar) || changed;
}

} // namespace kestro
