#pragma once

#include "platform/au/AUComponent.h"

namespace kestro::au {

class AUBase;

// Selector to method. Every method catches what the unit throws and answers
// its result code (AUException::statusOfCurrent). A unit object reached
// through either calling form must have AUBase at offset 0 of its storage
// (AUBase, or a base derived from it, is the first base class); the
// factory and the entry check that when they construct a unit.
class AUDispatch {
public:
    // The selector tables of the factory form (AudioComponentPlugInInterface::
    // Lookup). Base: initialise, uninitialise, property info, get and set
    // property, get and set parameter, reset, add and remove property
    // listeners (also with user data), render, add and remove render
    // notification, schedule parameters. MIDI: base plus MIDI event and
    // system exclusive. MIDIProcess: MIDI plus process. MusicDevice: MIDI
    // plus prepare and release instrument, start and stop note.
    static AudioComponentMethod LookupBase(SInt16 selector);
    static AudioComponentMethod LookupMIDI(SInt16 selector);
    static AudioComponentMethod LookupMIDIProcess(SInt16 selector);
    static AudioComponentMethod LookupMusicDevice(SInt16 selector);

    // The entry form: every selector but open and close, for a unit whose
    // table is lookup (a selector it lacks answers kAudio_UnimplementedError).
    static OSStatus EntryDispatch(ComponentParameters& params, AUBase& unit,
                                  AudioComponentMethod (*lookup)(SInt16));

    // Fast-dispatch entry points (get parameter, set parameter, render);
    // null for other selectors.
    static void* fastDispatch(SInt16 selector);

    // The unit inside a factory block.
    static AUBase& unitOfPlugIn(void* self);
    static constexpr std::size_t kStorageOffset = 64;
};

} // namespace kestro::au
