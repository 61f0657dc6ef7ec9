/*
 * Ties the catalogue names of the routing and buffer modules to the functions that make them. The
 * table is a compile-time constant and has no effect until registerRoutingModules hands it over as
 * a whole, so a module missing from it is not bound here.
 */
#include "modules/routing/registerRoutingModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/routing/AudioDummy.h"
#include "modules/routing/AudioMatrix.h"
#include "modules/routing/AudioMatrix2.h"
#include "modules/routing/AudioSwitcher.h"
#include "modules/routing/AudioSwitcher2.h"
#include "modules/routing/BasicAudioBuffer.h"
#include "modules/routing/BasicAudioBuffer2.h"
#include "modules/routing/BasicCrossFader.h"
#include "modules/routing/BasicFrossCader.h"
#include "modules/routing/BufferGranulator.h"
#include "modules/routing/CheapoSampler.h"
#include "modules/routing/CrossFader.h"
#include "modules/routing/DelayLine.h"
#include "modules/routing/DiscreteDummy.h"
#include "modules/routing/DiscreteMatrix.h"
#include "modules/routing/FrossCader.h"
#include "modules/routing/Gain.h"
#include "modules/routing/Gate.h"
#include "modules/routing/InputSelector.h"
#include "modules/routing/MIDIDummy.h"
#include "modules/routing/MatrixMixer.h"
#include "modules/routing/MIDIInputSelector.h"
#include "modules/routing/MIDIMatrix.h"
#include "modules/routing/MIDISplitter.h"
#include "modules/routing/MIDISwitcher.h"
#include "modules/routing/MIDISwitcher2.h"
#include "modules/routing/MIDIMatrix2.h"
#include "modules/routing/MIDIOutputSelector.h"
#include "modules/routing/OutputSelector.h"
#include "modules/routing/VorbelComment.h"

namespace kestro {

namespace {
namespace register_routing {

// Each row pairs a name with a makeBuiltin instantiation for one module class. The types after the
// class are part of that instantiation: AudioMatrix2 is made with an int and a bool, while
// VorbelComment, whose constructor takes nothing, lists none. To add a module, include its header
// above and add a row with matching types. The rows under VORBEL_HAS_DISCRETE drop out when the
// macro is 0 or undefined, though their headers are included either way; the array takes its size
// from the rows, so no count needs changing.
constexpr MakerBinding kBindings[] = {
    {"AudioMatrix", &makeBuiltin<AudioMatrix>},
    {"AudioMatrix2", &makeBuiltin<AudioMatrix2, int, bool>},
    {"AudioSwitcher", &makeBuiltin<AudioSwitcher>},
    {"AudioSwitcher2", &makeBuiltin<AudioSwitcher2, int, bool>},
    {"DelayLine", &makeBuiltin<DelayLine, int>},
    {"MatrixMixer", &makeBuiltin<MatrixMixer, unsigned, bool>},
    {"AudioDummy", &makeBuiltin<AudioDummy, unsigned, bool>},
    {"MIDIDummy", &makeBuiltin<MIDIDummy, bool>},
    {"MIDIMatrix", &makeBuiltin<MIDIMatrix>},
    {"MIDIMatrix2", &makeBuiltin<MIDIMatrix2, int>},
    {"MIDISplitter", &makeBuiltin<MIDISplitter>},
    {"MIDISwitcher", &makeBuiltin<MIDISwitcher>},
    {"MIDISwitcher2", &makeBuiltin<MIDISwitcher2, unsigned>},
    {"VorbelComment", &makeBuiltin<VorbelComment>},
    {"BasicAudioBuffer", &makeBuiltin<BasicAudioBuffer>},
    {"BufferGranulator", &makeBuiltin<BufferGranulator>},
    {"CheapoSampler", &makeBuiltin<CheapoSampler>},
    {"BasicAudioBuffer2", &makeBuiltin<BasicAudioBuffer2, unsigned, bool>},
    {"Gain", &makeBuiltin<Gain, bool>},
    {"Gate", &makeBuiltin<Gate>},
    {"InputSelector", &makeBuiltin<InputSelector, unsigned, bool>},
    {"OutputSelector", &makeBuiltin<OutputSelector, unsigned, bool>},
    {"MIDIInputSelector", &makeBuiltin<MIDIInputSelector, unsigned>},
    {"MIDIOutputSelector", &makeBuiltin<MIDIOutputSelector, unsigned>},
    {"CrossFader", &makeBuiltin<CrossFader>},
    {"FrossCader", &makeBuiltin<FrossCader>},
    {"BasicCrossFader", &makeBuiltin<BasicCrossFader>},
    {"BasicFrossCader", &makeBuiltin<BasicFrossCader>},
#if VORBEL_HAS_DISCRETE
    {"DiscreteMatrix", &makeBuiltin<DiscreteMatrix, int>},
    {"DiscreteDummy", &makeBuiltin<DiscreteDummy, bool>},
#endif
};

} // namespace register_routing
} // namespace

// Passes on the result of bindMakers unchanged, so the caller has to look at it to learn how the
// binding went.
bool registerRoutingModules() {
    return BuiltinCatalogue::bindMakers(register_routing::kBindings);
}

} // namespace kestro
