#pragma once

#include "platform/au/AUTypes.h"

namespace kestro::au {

class AUBase;
class PropertyList;

// MIDI input of a unit (instruments and MIDI effects): the host's MIDI
// event and system-exclusive calls, and the MIDI names property.
// MIDI calls may come on the host's MIDI delivery thread.
class AUMIDIBase {
public:
    explicit AUMIDIBase(AUBase& unit) : unit_(unit) {}
    virtual ~AUMIDIBase();

    // Splits status into the status with its low four bits cleared and the
    // channel, then calls HandleMidiEvent.
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
    OSStatus SysEx(const UInt8* data, UInt32 length);

    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame);
    virtual OSStatus HandleSysEx(const UInt8* data, UInt32 length);
    // The location of a MIDI names document (a string the caller owns); the
    // default has none (kAudioUnitErr_InvalidProperty).
    virtual OSStatus GetXMLNames(PropertyList** outLocation);

protected:
    // The MIDI names property (global scope, element 0); false for other ids.
    bool DelegateGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 UInt32& size, bool& writable, OSStatus& result);
    bool DelegateGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* out,
                             OSStatus& result);

    AUBase& MIDIUnit() { return unit_; }

private:
    AUBase& unit_;
};

} // namespace kestro::au
