/*
 * Runs the registration function of each module family in turn and folds their results into one. A
 * family that fails does not stop the ones after it, so a program still gets every maker that
 * could be bound. A new family needs both its include and a line in this chain.
 */
#include "modules/registerModuleMakers.h"

#include "modules/audiofile/registerAudioFileModules.h"
#include "modules/basic/registerBasicModules.h"
#include "modules/control/registerControlModules.h"
#include "modules/envelopes/registerEnvelopeModules.h"
#include "modules/filters/registerFilterModules.h"
#include "modules/maths/registerMathsModules.h"
#include "modules/midi/registerMIDIModules.h"
#include "modules/midiconv/registerMidiconvModules.h"
#include "modules/mididevice/registerMIDIDeviceModules.h"
#include "modules/midiseq/registerMIDISequencingModules.h"
#include "modules/osc/registerOSCModules.h"
#include "modules/oscillators/registerOscillatorModules.h"
#include "modules/routing/registerRoutingModules.h"
#include "modules/granulator/registerGranulatorModules.h"
#include "modules/mixers/registerMixerModules.h"
#include "modules/monitors/registerMonitorModules.h"
#include "modules/spatial/registerSpatialModules.h"
#include "modules/spectral/registerSpectralModules.h"
#include "modules/stepseq/registerStepSequencerModules.h"
#include "modules/sync/registerSyncModules.h"
#include "modules/triggers/registerTriggerModules.h"
#include "modules/values/registerValueModules.h"

namespace kestro {

bool registerModuleMakers() {
    bool all = true;
    // The call stands to the left of && on purpose. With the operands swapped, the first failure
    // would short-circuit the rest: if the filters returned false, the envelopes and all later
    // families would never be registered.
    all = registerBasicModules() && all;
    all = registerMathsModules() && all;
    all = registerFilterModules() && all;
    all = registerEnvelopeModules() && all;
    all = registerOscillatorModules() && all;
    all = registerMIDIModules() && all;
    all = registerOSCModules() && all;
    all = registerMidiconvModules() && all;
    all = registerRoutingModules() && all;
    all = registerTriggerModules() && all;
    all = registerSpatialModules() && all;
    all = registerMixerModules() && all;
    all = registerGranulatorModules() && all;
    all = registerAudioFileModules() && all;
    all = registerSyncModules() && all;
    all = registerValueModules() && all;
    all = registerControlModules() && all;
    all = registerSpectralModules() && all;
    all = registerMIDISequencingModules() && all;
    all = registerStepSequencerModules() && all;
    all = registerMonitorModules() && all;
    all = registerMIDIDeviceModules() && all;
    // False tells only that at least one family failed, not which one.
    return all;
}

} // namespace kestro
