/*
 * Ties the class names of the control modules to the functions that make them, through one
 * constant table handed whole to BuiltinCatalogue.
 */
#include "modules/control/registerControlModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/control/KeySender.h"
#include "modules/control/KeyStroke.h"
#include "modules/control/MIDIKeySwitch.h"
#include "modules/control/MIDIMessageCreator.h"
#include "modules/control/MIDIMessageExtractor.h"
#include "modules/control/MIDISysExMessageCreator.h"
#include "modules/control/MatrixSequencer.h"
#include "modules/control/ParameterModulator.h"
#include "modules/control/ParameterModulatorRelative.h"
#include "modules/control/VorbelArpeggiator.h"
#include "modules/control/VorbelClock.h"
#include "modules/control/XY.h"

namespace kestro {

namespace {
namespace control {

// The rows share one type, so the compiler accepts a name paired with another class's maker: check
// both halves when adding or renaming a row. The types after the class differ by row, from none
// for XY to three unsigned for MatrixSequencer.
constexpr MakerBinding kBindings[] = {
    {"ParameterModulator", &makeBuiltin<ParameterModulator, unsigned, bool, int>},
    {"ParameterModulatorRelative", &makeBuiltin<ParameterModulatorRelative, unsigned, int>},
    {"KeyStroke", &makeBuiltin<KeyStroke>},
    {"KeySender", &makeBuiltin<KeySender>},
    {"XY", &makeBuiltin<XY>},
    {"VorbelArpeggiator", &makeBuiltin<VorbelArpeggiator, int>},
    {"MIDIKeySwitch", &makeBuiltin<MIDIKeySwitch>},
    {"MatrixSequencer", &makeBuiltin<MatrixSequencer, unsigned, unsigned, unsigned>},
    {"MIDIMessageCreator", &makeBuiltin<MIDIMessageCreator, int>},
    {"MIDIMessageExtractor", &makeBuiltin<MIDIMessageExtractor, int>},
    {"MIDISysExMessageCreator", &makeBuiltin<MIDISysExMessageCreator, int>},
    {"VorbelClock", &makeBuiltin<VorbelClock>},
};

} // namespace control
} // namespace

bool registerControlModules() {
    // The result goes straight back to the caller; a failed binding is neither retried nor
    // reported here.
    return BuiltinCatalogue::bindMakers(control::kBindings);
}

} // namespace kestro
