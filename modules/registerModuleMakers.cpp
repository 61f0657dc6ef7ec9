#include "modules/registerModuleMakers.h"

#include "modules/audiofile/registerAudioFileModules.h"
#include "modules/basic/registerBasicModules.h"
#include "modules/envelopes/registerEnvelopeModules.h"
#include "modules/filters/registerFilterModules.h"
#include "modules/maths/registerMathsModules.h"
#include "modules/midi/registerMIDIModules.h"
#include "modules/osc/registerOSCModules.h"
#include "modules/oscillators/registerOscillatorModules.h"

namespace kestro {

bool registerModuleMakers() {
    bool all = true;
    all = registerBasicModules() && all;
    all = registerMathsModules() && all;
    all = registerFilterModules() && all;
    all = registerEnvelopeModules() && all;
    all = registerOscillatorModules() && all;
    all = registerMIDIModules() && all;
    all = registerOSCModules() && all;
    all = registerAudioFileModules() && all;
    return all;
}

} // namespace kestro
