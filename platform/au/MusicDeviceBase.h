#pragma once

#include "platform/au/AUBase.h"
#include "platform/au/AUMIDIBase.h"

namespace kestro::au {

// An instrument: MIDI in, audio out, and the instrument calls of the host.
// Adds the instrument count property (1000, global scope).
class MusicDeviceBase : public AUBase, public AUMIDIBase {
public:
    MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs);

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;

    virtual UInt32 GetInstrumentCount() { return 0; }
    // Defaults: prepare and release succeed, notes are unimplemented.
    virtual OSStatus PrepareInstrument(MusicDeviceInstrumentID instrument);
    virtual OSStatus ReleaseInstrument(MusicDeviceInstrumentID instrument);
    virtual OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                               NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                               const MusicDeviceNoteParams& params);
    virtual OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID note, UInt32 offsetSampleFrame);
};

} // namespace kestro::au
