/*
 * Passes the host's MIDI calls to virtual handlers, whose defaults accept the data and do nothing
 * with it. The two property delegates deal with one property id; their return value says whether
 * the id was theirs, and result carries the outcome, so a unit can try them first and then go on
 * to its own properties.
 */
#include "platform/au/AUMIDIBase.h"

#include "platform/au/AUConstants.h"

#include <cstring>

namespace kestro::au {

AUMIDIBase::~AUMIDIBase() = default;

OSStatus AUMIDIBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
    // A status of 0x93 becomes status 0x90 and channel 3.
    return HandleMidiEvent(static_cast<UInt8>(status & 0xF0), static_cast<UInt8>(status & 0x0F),
                           static_cast<UInt8>(data1), static_cast<UInt8>(data2), offsetSampleFrame);
}

OSStatus AUMIDIBase::SysEx(const UInt8* data, UInt32 length) {
    // Null with length 0 passes, so a HandleSysEx override can be given a null pointer.
    if (!data && length)
        return kAudio_ParamError;
    return HandleSysEx(data, length);
}

OSStatus AUMIDIBase::HandleMidiEvent(UInt8, UInt8, UInt8, UInt8, UInt32) { return noErr; }

OSStatus AUMIDIBase::HandleSysEx(const UInt8*, UInt32) { return noErr; }

OSStatus AUMIDIBase::GetXMLNames(PropertyList**) { return kAudioUnitErr_InvalidProperty; }

bool AUMIDIBase::DelegateGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32& size, bool& writable, OSStatus& result) {
    if (id != kMusicDeviceProperty_MIDIXMLNames)
        return false;
    writable = false;
    size = sizeof(PropertyList*);
    // Null asks only whether a names document exists, so an override of GetXMLNames has to accept
    // it.
    if (scope != kAudioUnitScope_Global)
        result = kAudioUnitErr_InvalidScope;
    else if (element != 0)
        result = kAudioUnitErr_InvalidElement;
    else
        result = GetXMLNames(nullptr);
    return true;
}

bool AUMIDIBase::DelegateGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* out, OSStatus& result) {
    if (id != kMusicDeviceProperty_MIDIXMLNames)
        return false;
    if (scope != kAudioUnitScope_Global) {
        result = kAudioUnitErr_InvalidScope;
        return true;
    }
    if (element != 0) {
        result = kAudioUnitErr_InvalidElement;
        return true;
    }
    PropertyList* location = nullptr;
    result = GetXMLNames(&location);
    // Copies the pointer, not the document; on an error out is left as it was.
    if (result == noErr)
        std::memcpy(out, &location, sizeof location);
    return true;
}

} // namespace kestro::au
