/*
 * Connects class names to the functions that construct those classes, for the modules that convert
 * between MIDI events and values, follow notes or transpose them. A constant table pairs each name
 * with an instance of makeBuiltin, whose template arguments give the class and, where there is
 * one, the type of the extra constructor argument. The one function with external linkage passes
 * that table to BuiltinCatalogue and returns its answer, so no module object is made here. The
 * table has static storage, so its rows and the name strings stay valid for as long as the program
 * runs.
 */
#include "modules/midiconv/registerMidiconvModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/midiconv/BasicMIDINoteTranspose.h"
#include "modules/midiconv/MIDIActivity.h"
#include "modules/midiconv/MIDIAftertouchCreator.h"
#include "modules/midiconv/MIDIAftertouchExtractor.h"
#include "modules/midiconv/MIDICCCreator.h"
#include "modules/midiconv/MIDICCCreatorMulti.h"
#include "modules/midiconv/MIDICCExtractor.h"
#include "modules/midiconv/MIDICCExtractorMulti.h"
#include "modules/midiconv/MIDICCToParams.h"
#include "modules/midiconv/MIDIChannelExtractor.h"
#include "modules/midiconv/MIDIChannelPressureCreator.h"
#include "modules/midiconv/MIDIChannelPressureExtractor.h"
#include "modules/midiconv/MIDINoteCloser.h"
#include "modules/midiconv/MIDINoteCreator2.h"
#include "modules/midiconv/MIDINoteExtractor2.h"
#include "modules/midiconv/MIDINoteOnToValueList.h"
#include "modules/midiconv/MIDINoteToParams.h"
#include "modules/midiconv/MIDIParameterNumberToParams.h"
#include "modules/midiconv/MIDIPitchbendCreator.h"
#include "modules/midiconv/MIDIPitchbendExtractor.h"
#include "modules/midiconv/MIDIProgramChangeCreator.h"
#include "modules/midiconv/MIDIProgramChangeExtractor.h"
#include "modules/midiconv/MIDITimeDelta.h"
#include "modules/midiconv/MIDIToValue.h"
#include "modules/midiconv/MIDITranspose.h"
#include "modules/midiconv/MIDIValueToParam.h"
#include "modules/midiconv/MIDIVelocityScaler.h"
#include "modules/midiconv/MIDIVoiceCounter.h"
#include "modules/midiconv/VorbelMIDIEcho.h"
#include "modules/midiconv/VorbelMIDINoteCreator.h"
#include "modules/midiconv/VorbelMIDIToFreqAmp.h"

namespace kestro {

namespace {
namespace midiconv_modules {

// The int argument is the discrete flag, the bool one the passthrough or
// basic form, as the catalogue entry stores it.
constexpr MakerBinding kBindings[] = {
    {"MIDICCCreator", &makeBuiltin<MIDICCCreator, int>},
    {"MIDICCCreatorMulti", &makeBuiltin<MIDICCCreatorMulti, int>},
    {"MIDIAftertouchCreator", &makeBuiltin<MIDIAftertouchCreator, int>},
    {"MIDIChannelPressureCreator", &makeBuiltin<MIDIChannelPressureCreator, int>},
    {"MIDIPitchbendCreator", &makeBuiltin<MIDIPitchbendCreator, int>},
    {"MIDIProgramChangeCreator", &makeBuiltin<MIDIProgramChangeCreator, int>},
    {"MIDICCExtractor", &makeBuiltin<MIDICCExtractor, int>},
    {"MIDICCExtractorMulti", &makeBuiltin<MIDICCExtractorMulti, int>},
    {"MIDIAftertouchExtractor", &makeBuiltin<MIDIAftertouchExtractor, int>},
    {"MIDIChannelPressureExtractor", &makeBuiltin<MIDIChannelPressureExtractor, int>},
    {"MIDIPitchbendExtractor", &makeBuiltin<MIDIPitchbendExtractor, int>},
    {"MIDIProgramChangeExtractor", &makeBuiltin<MIDIProgramChangeExtractor, int>},
    {"MIDIChannelExtractor", &makeBuiltin<MIDIChannelExtractor, int>},
    {"MIDITranspose", &makeBuiltin<MIDITranspose>},
    {"BasicMIDINoteTranspose", &makeBuiltin<BasicMIDINoteTranspose>},
    {"MIDIVoiceCounter", &makeBuiltin<MIDIVoiceCounter, int>},
    {"MIDITimeDelta", &makeBuiltin<MIDITimeDelta, int>},
    {"MIDIActivity", &makeBuiltin<MIDIActivity, int>},
    {"MIDINoteCloser", &makeBuiltin<MIDINoteCloser, int>},
    {"MIDIToValue", &makeBuiltin<MIDIToValue>},
    {"MIDIVelocityScaler", &makeBuiltin<MIDIVelocityScaler>},
    {"VorbelMIDINoteCreator", &makeBuiltin<VorbelMIDINoteCreator>},
    {"MIDINoteCreator2", &makeBuiltin<MIDINoteCreator2, int>},
    {"MIDINoteExtractor2", &makeBuiltin<MIDINoteExtractor2, int>},
    {"MIDICCToParams", &makeBuiltin<MIDICCToParams, bool>},
    {"MIDIRPNToParams", &makeBuiltin<MIDIRPNToParams, bool>},
    {"MIDINRPNToParams", &makeBuiltin<MIDINRPNToParams, bool>},
    {"MIDIAftertouchToParams", &makeBuiltin<MIDIAftertouchToParams, bool>},
    {"MIDINoteVelocityToParams", &makeBuiltin<MIDINoteVelocityToParams, bool>},
    {"MIDICPToParam", &makeBuiltin<MIDICPToParam, bool>},
    {"MIDIPCToParam", &makeBuiltin<MIDIPCToParam, bool>},
    {"MIDINoteNumberToParam", &makeBuiltin<MIDINoteNumberToParam, bool>},
    {"MIDINoteOnToValueList", &makeBuiltin<MIDINoteOnToValueList, bool>},
    {"VorbelMIDIEcho", &makeBuiltin<VorbelMIDIEcho, bool>},
    {"VorbelMIDIToFreqAmp", &makeBuiltin<VorbelMIDIToFreqAmp>},
};

} // namespace midiconv_modules
} // namespace

// Must have run before the catalogue can use these makers, since nothing in this file calls it by
// itself and the table registers nothing on its own. A new module needs its header included above
// and a row whose extra type fits its constructor: MIDITranspose has none, MIDICCCreator takes an
// int and MIDICCToParams a bool. The string is a separate literal that the compiler doesn't check
// against the class beside it.
bool registerMidiconvModules() {
    // The table goes over as a whole, so a row added or removed needs no count changed here. The
    // single result covers the whole table: a caller that gets false can't tell from it which row
    // was the cause.
    return BuiltinCatalogue::bindMakers(midiconv_modules::kBindings);
}

} // namespace kestro
