/*
 * Connects class names, given as strings, to functions that build the modules. The table kBindings
 * pairs each name with an instance of makeBuiltin for the class of the same name, and
 * registerMIDIModules hands the whole table to the catalogue in one call. Building the table
 * creates no module, since it holds only function addresses. A new module needs its header
 * included above, a row in the table and a matching entry in the catalogue; the rows are kept in
 * alphabetical order.
 */
#include "modules/midi/registerMIDIModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/midi/BasicMIDIAftertouchTransposer.h"
#include "modules/midi/BasicMIDICCTransposer.h"
#include "modules/midi/MIDIAftertouchFilter.h"
#include "modules/midi/MIDIAftertouchPressureFilter.h"
#include "modules/midi/MIDIAftertouchRemapperMulti.h"
#include "modules/midi/MIDIAftertouchTransposer.h"
#include "modules/midi/MIDIBasicChannelRemapper.h"
#include "modules/midi/MIDIBasicPCTransposer.h"
#include "modules/midi/MIDICCFilter.h"
#include "modules/midi/MIDICCLatch.h"
#include "modules/midi/MIDICCRemapper.h"
#include "modules/midi/MIDICCRemapperMulti.h"
#include "modules/midi/MIDICCSplitter.h"
#include "modules/midi/MIDICCTransposer.h"
#include "modules/midi/MIDICCTypeRemapper.h"
#include "modules/midi/MIDICCValueFilter.h"
#include "modules/midi/MIDICCValueRemapper.h"
#include "modules/midi/MIDICCValueScaler.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDIChannelPressureFilter.h"
#include "modules/midi/MIDIChannelPressurePressureFilter.h"
#include "modules/midi/MIDIChannelPressureRemapperMulti.h"
#include "modules/midi/MIDIChannelRemapper.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDIComparisonFilter.h"
#include "modules/midi/MIDIGate.h"
#include "modules/midi/MIDIMessageFilter.h"
#include "modules/midi/MIDIMessageRemapper.h"
#include "modules/midi/MIDIMessageRemapperToPitchbend.h"
#include "modules/midi/MIDIMiscSysexFilter.h"
#include "modules/midi/MIDINoteDynamicFilter.h"
#include "modules/midi/MIDINoteFilter.h"
#include "modules/midi/MIDINoteFilterRange.h"
#include "modules/midi/MIDINoteLatch.h"
#include "modules/midi/MIDINoteOffToNoteOn.h"
#include "modules/midi/MIDINoteRemapper.h"
#include "modules/midi/MIDINoteRemapperMulti.h"
#include "modules/midi/MIDINoteShuffler.h"
#include "modules/midi/MIDINoteSplitter.h"
#include "modules/midi/MIDINoteVelocityFilter.h"
#include "modules/midi/MIDINoteVelocityRemapper.h"
#include "modules/midi/MIDIPCFilter.h"
#include "modules/midi/MIDIPCRemapperMulti.h"
#include "modules/midi/MIDIPCTransposer.h"
#include "modules/midi/MIDIPitchbendValueFilter.h"

namespace kestro {

namespace {
namespace midi_modules {

// The int argument is the variant the catalogue entry stores (note-off
// forms); plain entries get the constructor's default.
constexpr MakerBinding kBindings[] = {
    {"BasicMIDIAftertouchTransposer", &makeBuiltin<BasicMIDIAftertouchTransposer>},
    {"BasicMIDICCTransposer", &makeBuiltin<BasicMIDICCTransposer>},
    {"MIDIAftertouchFilter", &makeBuiltin<MIDIAftertouchFilter>},
    {"MIDIAftertouchPressureFilter", &makeBuiltin<MIDIAftertouchPressureFilter>},
    {"MIDIAftertouchRemapperMulti", &makeBuiltin<MIDIAftertouchRemapperMulti>},
    {"MIDIAftertouchTransposer", &makeBuiltin<MIDIAftertouchTransposer>},
    {"MIDIBasicChannelRemapper", &makeBuiltin<MIDIBasicChannelRemapper>},
    {"MIDIBasicPCTransposer", &makeBuiltin<MIDIBasicPCTransposer>},
    {"MIDICCFilter", &makeBuiltin<MIDICCFilter>},
    {"MIDICCLatch", &makeBuiltin<MIDICCLatch>},
    {"MIDICCRemapper", &makeBuiltin<MIDICCRemapper>},
    {"MIDICCRemapperMulti", &makeBuiltin<MIDICCRemapperMulti>},
    {"MIDICCSplitter", &makeBuiltin<MIDICCSplitter>},
    {"MIDICCTransposer", &makeBuiltin<MIDICCTransposer>},
    {"MIDICCTypeRemapper", &makeBuiltin<MIDICCTypeRemapper>},
    {"MIDICCValueFilter", &makeBuiltin<MIDICCValueFilter>},
    {"MIDICCValueRemapper", &makeBuiltin<MIDICCValueRemapper>},
    {"MIDICCValueScaler", &makeBuiltin<MIDICCValueScaler>},
    {"MIDIChannelFilter", &makeBuiltin<MIDIChannelFilter>},
    {"MIDIChannelPressureFilter", &makeBuiltin<MIDIChannelPressureFilter>},
    {"MIDIChannelPressurePressureFilter", &makeBuiltin<MIDIChannelPressurePressureFilter>},
    {"MIDIChannelPressureRemapperMulti", &makeBuiltin<MIDIChannelPressureRemapperMulti>},
    {"MIDIChannelRemapper", &makeBuiltin<MIDIChannelRemapper>},
    {"MIDIChannelRemapperMulti", &makeBuiltin<MIDIChannelRemapperMulti>},
    {"MIDIComparisonFilter", &makeBuiltin<MIDIComparisonFilter>},
    {"MIDIGate", &makeBuiltin<MIDIGate>},
    {"MIDIMessageFilter", &makeBuiltin<MIDIMessageFilter>},
    {"MIDIMessageRemapper", &makeBuiltin<MIDIMessageRemapper>},
    {"MIDIMessageRemapperToPitchbend", &makeBuiltin<MIDIMessageRemapperToPitchbend>},
    {"MIDIMiscSysexFilter", &makeBuiltin<MIDIMiscSysexFilter>},
    {"MIDINoteDynamicFilter", &makeBuiltin<MIDINoteDynamicFilter>},
    {"MIDINoteFilter", &makeBuiltin<MIDINoteFilter>},
    {"MIDINoteFilterRange", &makeBuiltin<MIDINoteFilterRange>},
    {"MIDINoteLatch", &makeBuiltin<MIDINoteLatch>},
    {"MIDINoteOffToNoteOn", &makeBuiltin<MIDINoteOffToNoteOn, int>},
    {"MIDINoteRemapper", &makeBuiltin<MIDINoteRemapper>},
    {"MIDINoteRemapperMulti", &makeBuiltin<MIDINoteRemapperMulti>},
    {"MIDINoteShuffler", &makeBuiltin<MIDINoteShuffler>},
    {"MIDINoteSplitter", &makeBuiltin<MIDINoteSplitter>},
    {"MIDINoteVelocityFilter", &makeBuiltin<MIDINoteVelocityFilter>},
    {"MIDINoteVelocityRemapper", &makeBuiltin<MIDINoteVelocityRemapper, int>},
    {"MIDIPCFilter", &makeBuiltin<MIDIPCFilter>},
    {"MIDIPCRemapperMulti", &makeBuiltin<MIDIPCRemapperMulti>},
    {"MIDIPCTransposer", &makeBuiltin<MIDIPCTransposer>},
    {"MIDIPitchbendValueFilter", &makeBuiltin<MIDIPitchbendValueFilter>},
};

} // namespace midi_modules
} // namespace

// The result of bindMakers is passed on as it is, so the caller has to look at it to notice a
// failed binding. The names are plain strings that the compiler cannot compare with the classes
// beside them: a misspelt class in makeBuiltin stops the build, while a misspelt name shows up
// only when this function runs. Rows with int after the class, such as MIDINoteVelocityRemapper,
// use a maker that takes the stored variant, there the mode 0 for note-ons or 1 for note-offs.
// Dropping the int from such a row would leave its constructor with the default mode.
bool registerMIDIModules() {
    return BuiltinCatalogue::bindMakers(midi_modules::kBindings);
}

} // namespace kestro
